# Starting a child process with its whole input, contained so that it never outlives its
# owner: shared by the host's core, the TUN service and the application's latency probe.
# Free of Qt: the host is built for Windows with the cross toolchain.
orvanel_library(host_process os/process_command_line.cpp os/process_spawner.cpp)
target_link_libraries(host_process PUBLIC host_os)
if(NOT WIN32)
  target_sources(host_process PRIVATE os/linux/process_linux.cpp os/linux/detached_process_linux.cpp
    os/linux/process_wait_linux.cpp)
endif()

if(ORVANEL_BUILD_TESTS AND NOT WIN32)
  add_executable(host_process_test_child os/tests/process_test_child.cpp)
  target_link_libraries(host_process_test_child PRIVATE orvanel_warnings)
  orvanel_test(host_process_tests SANITIZE
    SOURCES os/tests/process_test.cpp
    LIBS host_process)
  target_compile_definitions(host_process_tests PRIVATE
    ORVANEL_PROCESS_TEST_CHILD="$<TARGET_FILE:host_process_test_child>")
  add_dependencies(host_process_tests host_process_test_child)
endif()
