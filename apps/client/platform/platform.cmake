# The application's platform adapters: the host channel clients, the two storages and
# the local data location.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
orvanel_library(client_platform
  ${_dir}/local_app_data.cpp
  ${_dir}/storage_keys.cpp
  ${_dir}/connection_texts.cpp
  ${_dir}/durable_files.cpp
  ${_dir}/public_state_storage.cpp
  ${_dir}/qt_message_handler.cpp
  ${_dir}/channel_event_stream.cpp
  ${_dir}/url_launcher_client.cpp
  ${_dir}/windows_vpn_platform.cpp
  ${_dir}/windows_system_event_service.cpp
  ${_dir}/windows_protected_storage.cpp)
target_link_libraries(client_platform PUBLIC app_core engine_calls Qt6::Core QCoro6::Core)

# Test doubles shared with the tests of later modules (session controller, host).
orvanel_library(client_platform_testing
  ${_dir}/testing/local_app_data_scope.cpp
  ${_dir}/testing/memory_protected_storage.cpp
  ${_dir}/testing/memory_public_state_storage.cpp
  ${_dir}/testing/fake_vpn_platform.cpp
  ${_dir}/testing/in_memory_protected_storage_host.cpp
  ${_dir}/testing/fake_host.cpp)
target_link_libraries(client_platform_testing PUBLIC client_platform engine_qt)

orvanel_test(client_platform_tests QT_MAIN SANITIZE
  SOURCES
    ${_dir}/tests/public_state_storage_test.cpp
    ${_dir}/tests/qt_message_handler_test.cpp
    ${_dir}/tests/windows_vpn_platform_test.cpp
    ${_dir}/tests/windows_protected_storage_test.cpp
  LIBS client_platform client_platform_testing)

# The message handler as a release build compiles it.
orvanel_test(client_qt_message_handler_release_test SANITIZE
  SOURCES ${_dir}/tests/qt_message_handler_release_test.cpp ${_dir}/qt_message_handler.cpp
  LIBS Qt6::Core)
if(TARGET client_qt_message_handler_release_test)
  target_compile_definitions(client_qt_message_handler_release_test PRIVATE QT_NO_DEBUG)
endif()
