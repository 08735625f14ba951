# The TUN pipe protocol, its allowlist and the client and server logic over an abstract
# connection. Portable: the cross toolchain builds it for the Windows service.
orvanel_library(host_tun
  tun/tun_frames.cpp
  tun/tun_allowlist.cpp
  tun/pipe_io.cpp
  tun/tun_request_handler.cpp
  tun/tun_client.cpp
  tun/tun_service.cpp
  tun/tun_install.cpp)
target_link_libraries(host_tun PUBLIC host_file_hash host_tun_pipe host_process PRIVATE xray_documents)

# The platform's side: file digests, the pipe's two ends, the service manager, adapters and
# process waits.
if(WIN32)
  orvanel_library(host_file_hash os/win32/file_hash_win32.cpp)
  target_link_libraries(host_file_hash PRIVATE host_win32)
  orvanel_library(host_tun_pipe os/tun_sid.cpp os/win32/tun_pipe_win32.cpp os/win32/service_manager_win32.cpp
    os/win32/tun_service_os_win32.cpp)
  target_link_libraries(host_tun_pipe PUBLIC host_win32 advapi32 iphlpapi shell32 ole32)
else()
  orvanel_library(host_file_hash os/linux/file_hash_linux.cpp)
  target_link_libraries(host_file_hash PRIVATE OpenSSL::Crypto)
  orvanel_library(host_tun_pipe os/tun_sid.cpp os/linux/tun_pipe_linux.cpp os/linux/service_manager_linux.cpp
    os/linux/tun_service_os_linux.cpp)
endif()
target_link_libraries(host_tun_pipe PUBLIC host_os)

# The pinned digests of the runtime files. The TUN service refuses every start without them,
# so a product build (no tests, no test trust) refuses to configure unless both are given. A
# test build without them pins the core its tests run (the stand-in core; on Windows the
# Win32 test child the Wine tests install as the core) and a placeholder Wintun library that
# the pinning script writes into runtime/ of the build, computed when those are built.
set(ORVANEL_PINNED_CORE_SHA256 "" CACHE STRING "SHA-256 of the runtime core the TUN service accepts")
set(ORVANEL_PINNED_WINTUN_SHA256 "" CACHE STRING "SHA-256 of the Wintun library the TUN service accepts")
foreach(_pin ORVANEL_PINNED_CORE_SHA256 ORVANEL_PINNED_WINTUN_SHA256)
  string(LENGTH "${${_pin}}" _length)
  if(NOT _length EQUAL 0 AND (NOT _length EQUAL 64 OR NOT "${${_pin}}" MATCHES "^[0-9a-f]+$"))
    message(FATAL_ERROR "${_pin} must be 64 lowercase hexadecimal characters")
  endif()
endforeach()
if(WIN32)
  set(_pinned_test_core host_win32_test_child)
else()
  set(_pinned_test_core standin_core)
endif()
set(_pins_dir ${CMAKE_BINARY_DIR}/generated)
set(_pins_header ${_pins_dir}/host/tun/orvanel_tun_pins.h)
set(ORVANEL_TEST_WINTUN ${CMAKE_BINARY_DIR}/runtime/wintun.dll)
if(ORVANEL_PINNED_CORE_SHA256 AND ORVANEL_PINNED_WINTUN_SHA256)
  set(PINNED_CORE "${ORVANEL_PINNED_CORE_SHA256}")
  set(PINNED_WINTUN "${ORVANEL_PINNED_WINTUN_SHA256}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/tun/orvanel_tun_pins.h.in ${_pins_header} @ONLY)
  add_custom_target(host_tun_pins)
elseif(ORVANEL_PINNED_CORE_SHA256 OR ORVANEL_PINNED_WINTUN_SHA256)
  message(FATAL_ERROR "Give both ORVANEL_PINNED_CORE_SHA256 and ORVANEL_PINNED_WINTUN_SHA256, or neither")
elseif(NOT ORVANEL_BUILD_TESTS AND (WIN32 OR NOT ORVANEL_TEST_TRUST))
  # On Windows the test core exists only with the tests.
  message(FATAL_ERROR "A product build pins the runtime it ships: its TUN service refuses every start "
    "without the digests. Pass -DORVANEL_PINNED_CORE_SHA256=<SHA-256 of runtime/xray> and "
    "-DORVANEL_PINNED_WINTUN_SHA256=<SHA-256 of runtime/wintun.dll>.")
else()
  add_custom_command(OUTPUT ${_pins_header}
    COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:${_pinned_test_core}> -DWINTUN=${ORVANEL_TEST_WINTUN}
      -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/tun/orvanel_tun_pins.h.in -DOUTPUT=${_pins_header}
      -P ${PROJECT_SOURCE_DIR}/cmake/tun_pins.cmake
    DEPENDS ${_pinned_test_core} ${CMAKE_CURRENT_LIST_DIR}/tun/orvanel_tun_pins.h.in
      ${PROJECT_SOURCE_DIR}/cmake/tun_pins.cmake
    COMMENT "Pinning the test build's TUN runtime")
  add_custom_target(host_tun_pins DEPENDS ${_pins_header})
endif()

# The service's body over the real system, with the pins compiled in.
orvanel_library(host_tun_system tun/tun_service_main.cpp tun/system_tun_service.cpp tun/system_tun_install.cpp
  tun/system_tun_capture.cpp)
target_link_libraries(host_tun_system PUBLIC host_tun)
target_include_directories(host_tun_system PRIVATE ${_pins_dir})
add_dependencies(host_tun_system host_tun_pins)

orvanel_test(host_tun_tests SANITIZE
  SOURCES
    tun/tests/tun_frames_test.cpp
    tun/tests/tun_allowlist_test.cpp
    tun/tests/tun_request_handler_test.cpp
    tun/tests/tun_client_test.cpp
    tun/tests/tun_service_test.cpp
    tun/tests/tun_install_test.cpp
  LIBS host_tun host_tun_system nlohmann_json::nlohmann_json)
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

if(ORVANEL_BUILD_TESTS AND NOT WIN32)
  add_test(NAME host_tun_release_pins_check
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/release_pins_check
      -P ${CMAKE_CURRENT_LIST_DIR}/tun/tests/tun_pins_check.cmake)
  set_tests_properties(host_tun_release_pins_check PROPERTIES LABELS unit TIMEOUT 300)

  add_executable(host_tun_role_host tun/tests/tun_role_host.cpp)
  target_link_libraries(host_tun_role_host PRIVATE host_tun_system orvanel_warnings)
  orvanel_test(host_tun_service_tests LABEL integration
    SOURCES tun/tests/tun_service_linux_test.cpp
    LIBS host_tun_system)
  target_compile_definitions(host_tun_service_tests PRIVATE
    ORVANEL_TUN_ROLE_HOST="$<TARGET_FILE:host_tun_role_host>"
    ORVANEL_EXECUTABLE="$<TARGET_FILE:Orvanel>"
    ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>"
    ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
  add_dependencies(host_tun_service_tests host_tun_role_host Orvanel standin_core host_tun_pins)
  set_tests_properties(host_tun_service_tests PROPERTIES
    ENVIRONMENT "GTEST_FILTER=-*Root*" RESOURCE_LOCK OrvanelTun)
  # The privileged rows: as root, in a network namespace of their own.
  add_test(NAME host_tun_service_root_tests
    COMMAND sh -c "if [ \"$(id -u)\" = 0 ] && [ -e /dev/net/tun ]; then exec unshare --net \"$0\" --gtest_filter='*Root*'; else echo 'skipped: needs root and /dev/net/tun'; fi"
      $<TARGET_FILE:host_tun_service_tests>)
  set_tests_properties(host_tun_service_root_tests PROPERTIES
    LABELS integration TIMEOUT 120 RESOURCE_LOCK OrvanelTun SKIP_REGULAR_EXPRESSION "skipped: needs root")
endif()

if(ORVANEL_BUILD_TESTS AND WIN32)
  orvanel_test(host_tun_wine_tests
    SOURCES tun/tests/tun_wine_test.cpp
    LIBS host_tun_system)
  # The runtime it installs is the one this build pins.
  target_compile_definitions(host_tun_wine_tests PRIVATE
    ORVANEL_EXECUTABLE="$<TARGET_FILE:Orvanel>"
    ORVANEL_TEST_CORE="$<TARGET_FILE:${_pinned_test_core}>"
    ORVANEL_TEST_WINTUN="${ORVANEL_TEST_WINTUN}")
  target_include_directories(host_tun_wine_tests PRIVATE ${_pins_dir})
  add_dependencies(host_tun_wine_tests Orvanel ${_pinned_test_core} host_tun_pins)
  set_tests_properties(host_tun_wine_tests PROPERTIES RESOURCE_LOCK OrvanelTun)
endif()

# The contract between the application's TUN document and the service's checks.
if(TARGET client_local_services)
  orvanel_test(host_tun_contract_tests SANITIZE
    SOURCES tun/tests/tun_contract_test.cpp
    LIBS host_tun client_local_services client_platform_testing subscription_parser)
endif()
