# The application's local services: stores, remembered login, diagnostics.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
orvanel_library(client_local_services
  ${_dir}/decimal_integer.cpp
  ${_dir}/secret_bytes.cpp
  ${_dir}/notice_state_store.cpp
  ${_dir}/update_download_cache.cpp
  ${_dir}/remembered_login_store.cpp
  ${_dir}/local_diagnostic_service.cpp
  ${_dir}/secure_control_plane_state_store.cpp
  ${_dir}/windows_tunnel_service.cpp)
target_link_libraries(client_local_services PUBLIC client_platform app_core bootstrap config_generator OpenSSL::Crypto)

orvanel_test(client_local_services_tests QT_MAIN SANITIZE
  SOURCES
    ${_dir}/tests/notice_state_store_test.cpp
    ${_dir}/tests/update_download_cache_test.cpp
    ${_dir}/tests/remembered_login_store_test.cpp
    ${_dir}/tests/local_diagnostic_service_test.cpp
    ${_dir}/tests/secure_control_plane_state_store_test.cpp
    ${_dir}/tests/windows_tunnel_service_test.cpp
  LIBS client_local_services client_platform_testing)
