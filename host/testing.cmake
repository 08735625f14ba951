# Linux-only test support for the host: the harness that runs NativeHost with the Linux
# backends in a laid-out copy, the layout itself, and the integration tests.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(host_harness ${_dir}/testing/host_harness.cpp)
target_include_directories(host_harness PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(host_harness PRIVATE host_core host_os_qt engine_qt orvanel_warnings)

orvanel_library(host_testing ${_dir}/testing/host_layout.cpp ${_dir}/testing/host_process_runner.cpp)
target_link_libraries(host_testing PUBLIC host_core host_os_qt engine_qt standin_testing Qt6::Core)
target_compile_definitions(host_testing PRIVATE
  ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>"
  ORVANEL_HOST_EXECUTABLE="$<TARGET_FILE:Orvanel>"
  ORVANEL_HOST_HARNESS="$<TARGET_FILE:host_harness>")
add_dependencies(host_testing standin_core Orvanel host_harness)

orvanel_test(host_integration_tests QT_MAIN LABEL integration TIMEOUT 300
  SOURCES ${_dir}/testing/tests/host_integration_test.cpp
  LIBS host_testing client_platform client_platform_testing client_local_services config_generator
       Qt6::Network QCoro6::Network)
# The tests that connect through the real host both try the preferred loopback proxy ports
# first: run side by side, two cores could be given the same free port and one never listen.
if(TEST host_integration_tests)
  set_tests_properties(host_integration_tests PROPERTIES RESOURCE_LOCK OrvanelProxyPorts)
endif()

# NativeHost over the real TUN client and request handler, through the Linux pipe.
orvanel_test(host_native_tun_tests SANITIZE LABEL integration
  SOURCES ${_dir}/testing/tests/native_host_tun_test.cpp ${_dir}/core/tests/fake_host_system.cpp
  LIBS host_core host_tun_system)
if(TARGET host_native_tun_tests)
  target_compile_definitions(host_native_tun_tests PRIVATE
    ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
endif()
