# The TUN pipe protocol, its allowlist and the client and server logic over an abstract
# connection. Portable: the cross toolchain builds it for the Windows service.
orvanel_library(host_tun
  tun/tun_frames.cpp
  tun/tun_allowlist.cpp
  tun/pipe_io.cpp
  tun/tun_request_handler.cpp
  tun/tun_client.cpp
  tun/tun_service.cpp)
target_link_libraries(host_tun PUBLIC host_file_hash host_tun_pipe host_process PRIVATE nlohmann_json::nlohmann_json)

# The platform's side: file digests and the pipe's two ends.
if(WIN32)
  orvanel_library(host_file_hash os/win32/file_hash_win32.cpp)
  orvanel_library(host_tun_pipe os/tun_sid.cpp os/win32/tun_pipe_win32.cpp)
else()
  orvanel_library(host_file_hash os/linux/file_hash_linux.cpp)
  target_link_libraries(host_file_hash PRIVATE OpenSSL::Crypto)
  orvanel_library(host_tun_pipe os/tun_sid.cpp os/linux/tun_pipe_linux.cpp)
endif()
target_link_libraries(host_tun_pipe PUBLIC host_os)

orvanel_test(host_tun_tests SANITIZE
  SOURCES
    tun/tests/tun_frames_test.cpp
    tun/tests/tun_allowlist_test.cpp
    tun/tests/tun_request_handler_test.cpp
    tun/tests/tun_client_test.cpp
    tun/tests/tun_service_test.cpp
  LIBS host_tun)
if(TARGET host_tun_tests)
  target_compile_definitions(host_tun_tests PRIVATE
    ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
endif()

if(NOT WIN32)
  orvanel_test(host_tun_pipe_tests SANITIZE LABEL integration
    SOURCES tun/tests/tun_pipe_linux_test.cpp
    LIBS host_tun)
  if(TARGET host_tun_pipe_tests)
    add_executable(host_tun_pipe_test_client tun/tests/tun_pipe_test_client.cpp)
    target_link_libraries(host_tun_pipe_test_client PRIVATE host_tun orvanel_warnings)
    target_compile_definitions(host_tun_pipe_tests PRIVATE
      ORVANEL_TUN_PIPE_TEST_CLIENT="$<TARGET_FILE:host_tun_pipe_test_client>"
      ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
    add_dependencies(host_tun_pipe_tests host_tun_pipe_test_client)
  endif()
endif()

# The contract between the application's TUN document and the service's checks.
if(TARGET client_local_services)
  orvanel_test(host_tun_contract_tests SANITIZE
    SOURCES tun/tests/tun_contract_test.cpp
    LIBS host_tun client_local_services client_platform_testing)
endif()
