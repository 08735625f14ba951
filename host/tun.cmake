# The TUN pipe protocol, its allowlist and the client and server logic over an abstract
# connection. Portable: the cross toolchain builds it for the Windows service.
orvanel_library(host_tun
  tun/tun_frames.cpp
  tun/tun_allowlist.cpp
  tun/pipe_connection.cpp
  tun/tun_request_handler.cpp
  tun/tun_client.cpp)
target_link_libraries(host_tun PUBLIC host_file_hash PRIVATE nlohmann_json::nlohmann_json)

if(WIN32)
  orvanel_library(host_file_hash os/win32/file_hash_win32.cpp)
else()
  orvanel_library(host_file_hash os/linux/file_hash_linux.cpp)
  target_link_libraries(host_file_hash PRIVATE OpenSSL::Crypto)
endif()

orvanel_test(host_tun_tests SANITIZE
  SOURCES
    tun/tests/tun_frames_test.cpp
    tun/tests/tun_allowlist_test.cpp
    tun/tests/tun_request_handler_test.cpp
    tun/tests/tun_client_test.cpp
  LIBS host_tun)
if(TARGET host_tun_tests)
  target_compile_definitions(host_tun_tests PRIVATE
    ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
endif()

# The contract between the application's TUN document and the service's checks.
if(TARGET client_local_services)
  orvanel_test(host_tun_contract_tests SANITIZE
    SOURCES tun/tests/tun_contract_test.cpp
    LIBS host_tun client_local_services client_platform_testing)
endif()
