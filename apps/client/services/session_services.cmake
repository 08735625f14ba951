# The node latency probe and the control-plane session and registration services.
set(_session_dir ${CMAKE_CURRENT_LIST_DIR})

orvanel_library(client_node_probe ${_session_dir}/node_probe_xray.cpp)
target_link_libraries(client_node_probe PUBLIC app_core config_generator host_process Qt6::Network QCoro6::Core)

orvanel_test(client_node_probe_tests QT_MAIN LABEL integration
  SOURCES ${_session_dir}/tests/node_probe_xray_test.cpp
  LIBS client_node_probe standin_testing)
if(TARGET client_node_probe_tests)
  target_compile_definitions(client_node_probe_tests PRIVATE ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>")
  add_dependencies(client_node_probe_tests standin_core)
endif()

orvanel_library(client_session_services
  ${_session_dir}/control_plane_coordination.cpp
  ${_session_dir}/control_plane_session_service.cpp
  ${_session_dir}/control_plane_registration_service.cpp)
target_link_libraries(client_session_services PUBLIC app_core bootstrap brand_config platform_contracts QCoro6::Core Qt6::Core)

# Scripted doubles of the control plane, shared with the session controller's tests.
if(ORVANEL_BUILD_TESTS)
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
