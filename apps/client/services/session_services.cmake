# The node latency probe and the control-plane session and registration services.
set(_session_dir ${CMAKE_CURRENT_LIST_DIR})

orvanel_library(client_node_probe ${_session_dir}/node_probe_xray.cpp ${_session_dir}/contained_process_worker.cpp)
target_link_libraries(client_node_probe PUBLIC app_core config_generator host_process Qt6::Network QCoro6::Core)
if(ORVANEL_TEST_TRUST)
  # Test and demo builds: the probe gains the constructor that trusts an extra certificate
  # authority (the service double's). The product build has none.
  target_compile_definitions(client_node_probe PUBLIC ORVANEL_TEST_TRUST)
endif()

# The worker with stand-in processes: no real child is started.
orvanel_test(client_contained_process_worker_tests QT_MAIN SANITIZE
  SOURCES ${_session_dir}/tests/contained_process_worker_test.cpp
  LIBS client_node_probe)

orvanel_test(client_node_probe_tests QT_MAIN LABEL integration
  SOURCES ${_session_dir}/tests/node_probe_xray_test.cpp
  LIBS client_node_probe standin_testing)
if(TARGET client_node_probe_tests)
  target_compile_definitions(client_node_probe_tests PRIVATE ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>")
  add_dependencies(client_node_probe_tests standin_core)
  if(ORVANEL_TEST_TRUST)
    # The HTTPS check address: the service double with its test authority.
    target_link_libraries(client_node_probe_tests PRIVATE service_double_harness)
  endif()
endif()
# The probe releases its free port before its core binds it, as the product does, and another
# program that takes the port in between may answer in the core's place. Copies of this test
# side by side are such programs to each other, many times a second: they run one at a time.
if(TEST client_node_probe_tests)
  set_tests_properties(client_node_probe_tests PROPERTIES RESOURCE_LOCK OrvanelProbePorts)
endif()

orvanel_library(client_session_services
  ${_session_dir}/control_plane_coordination.cpp
  ${_session_dir}/control_plane_session_service.cpp
  ${_session_dir}/control_plane_registration_service.cpp)
target_link_libraries(client_session_services PUBLIC app_core bootstrap brand_config platform_contracts QCoro6::Core Qt6::Core)

# Scripted doubles of the control plane, shared with the session controller's tests and the
# screens' benchmarks.
if(ORVANEL_BUILD_TESTS OR ORVANEL_BUILD_BENCH)
  orvanel_library(client_services_testing ${_session_dir}/testing/control_plane_fakes.cpp
    ${_session_dir}/testing/gated_probe.cpp)
  target_link_libraries(client_services_testing PUBLIC client_session_services)
endif()

orvanel_test(client_session_services_tests QT_MAIN SANITIZE
  SOURCES
    ${_session_dir}/tests/control_plane_session_service_test.cpp
    ${_session_dir}/tests/control_plane_registration_service_test.cpp
  LIBS client_session_services client_services_testing)

# Sign-in against the local service double (whose authority only test builds trust), then a
# probe through the stand-in core.
if(ORVANEL_TEST_TRUST)
  orvanel_test(client_session_integration_tests QT_MAIN LABEL integration TIMEOUT 300
    SOURCES ${_session_dir}/tests/control_plane_session_integration_test.cpp
    LIBS client_session_services client_node_probe api_client bootstrap manifest_signing brand_config
      service_double_harness standin_testing)
  if(TARGET client_session_integration_tests)
    target_compile_definitions(client_session_integration_tests PRIVATE
      ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>")
    add_dependencies(client_session_integration_tests standin_core)
  endif()
endif()
