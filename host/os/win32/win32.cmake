# The Windows backend of the host's platform layer: the product's own system calls. Included by
# host/CMakeLists.txt in the cross build; its tests run under Wine.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
orvanel_library(host_win32
  ${_dir}/text.cpp
  ${_dir}/command_line.cpp
  ${_dir}/debug_console.cpp
  ${_dir}/single_instance_win32.cpp
  ${_dir}/window_ui_loop.cpp
  ${_dir}/system_error_win32.cpp
  ${_dir}/executable_path_win32.cpp
  ${_dir}/files_win32.cpp
  ${_dir}/local_app_data_win32.cpp
  ${_dir}/named_lock_win32.cpp
  ${_dir}/network_win32.cpp
  ${_dir}/data_protection_win32.cpp
  ${_dir}/proxy_change_notifier_win32.cpp
  ${_dir}/registry_win32.cpp
  ${_dir}/ui_loop_win32.cpp
  ${_dir}/process_win32.cpp)
# host_os and host_process declare what this implements, and link it back.
target_link_libraries(host_win32 PUBLIC host_os host_process crypt32 wininet ws2_32 shell32 ole32 uuid)

if(ORVANEL_BUILD_TESTS)
  # A Windows program of its own (wmain), beside the tests that start it.
  add_executable(host_win32_test_child ${_dir}/tests/win32_test_child.cpp)
  target_link_options(host_win32_test_child PRIVATE -municode)
  target_link_libraries(host_win32_test_child PRIVATE host_win32 orvanel_warnings)

  orvanel_test(host_win32_tests
    SOURCES
      ${_dir}/tests/text_test.cpp
      ${_dir}/tests/registry_test.cpp
      ${_dir}/tests/process_test.cpp
      ${_dir}/tests/data_protection_test.cpp
      ${_dir}/tests/files_test.cpp
      ${_dir}/tests/system_test.cpp
    LIBS host_win32 host_process)
  add_dependencies(host_win32_tests host_win32_test_child)
endif()

# The host's core over this backend, and the executable's watchdog role once the executable
# exists: decided when the host directory is complete.
function(_orvanel_host_core_wine_tests)
  if(NOT ORVANEL_BUILD_TESTS)
    return()
  endif()
  orvanel_test(host_core_wine_tests
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/host_core_wine_test.cpp
    LIBS host_core host_win32)
  add_dependencies(host_core_wine_tests host_win32_test_child)
  if(TARGET Orvanel)
    target_compile_definitions(host_core_wine_tests PRIVATE ORVANEL_EXECUTABLE="$<TARGET_FILE:Orvanel>")
    add_dependencies(host_core_wine_tests Orvanel)

    # System-proxy mode end to end: a driver process holds the host's capture over a laid-out
    # copy of the executable with the stand-in core as its runtime.
    add_executable(host_proxy_capture_driver ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/proxy_capture_driver.cpp)
    target_link_options(host_proxy_capture_driver PRIVATE -municode)
    target_link_libraries(host_proxy_capture_driver PRIVATE host_core host_win32 orvanel_warnings)
    target_sources(host_core_wine_tests PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/system_proxy_wine_test.cpp)
    target_link_libraries(host_core_wine_tests PRIVATE standin_platform)
    target_compile_definitions(host_core_wine_tests PRIVATE ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>")
    add_dependencies(host_core_wine_tests host_proxy_capture_driver standin_core)
  endif()
endfunction()
cmake_language(DEFER CALL _orvanel_host_core_wine_tests)

# The tray icon and its menu over the tray interface of host/os: a library of its own, so
# that only the user-interface role links the shell's tray.
enable_language(RC)
orvanel_library(host_tray_win32 ${_dir}/tray_win32.cpp)
target_link_libraries(host_tray_win32 PUBLIC host_os host_win32 shell32 user32)

if(ORVANEL_BUILD_TESTS)
  orvanel_test(host_tray_wine_tests
    SOURCES ${_dir}/tests/tray_win32_test.cpp ${_dir}/../../core/tests/fake_host_system.cpp
      ${_dir}/../../resources/orvanel.rc
    LIBS host_tray_win32 host_core)
endif()

# The shell refuses the icon under Wine's null driver: the icon's own test runs under Xvfb,
# and a skip fails it. Once other tests of the prefix have made windows without a display,
# the session can no longer make one with it, so the test runs alone on a freshly started
# server of the same prefix.
find_program(ORVANEL_XVFB Xvfb)
if(ORVANEL_BUILD_TESTS AND ORVANEL_XVFB)
  add_test(NAME host_tray_wine_icon_tests
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh sh -c
      "\"$0\" setup && WINELANE_KEEP_DISPLAY=1 \"$0\" run \"$1\" --gtest_filter=*IconAdd*"
      ${CMAKE_BINARY_DIR}/winelane.sh $<TARGET_FILE:host_tray_wine_tests>)
  set_tests_properties(host_tray_wine_icon_tests PROPERTIES FIXTURES_REQUIRED wine LABELS "unit;wine" TIMEOUT 120 RUN_SERIAL TRUE
    FAIL_REGULAR_EXPRESSION "wine: Unhandled;\\[  SKIPPED \\]")
endif()
