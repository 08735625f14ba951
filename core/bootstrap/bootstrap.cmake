# The signed manifest, control-plane resolution and state, and endpoint failover.
orvanel_library(bootstrap
  json_members.cpp bootstrap_manifest.cpp manifest_verifier.cpp control_plane_state.cpp
  manifest_fetcher.cpp bootstrap_seed_resolver.cpp ready_session.cpp
  endpoint_failover_coordinator.cpp control_plane_coordinator.cpp)
target_link_libraries(bootstrap PUBLIC app_core brand_config platform_contracts OpenSSL::Crypto QCoro6::Core Qt6::Core)

# Signing of manifest envelopes: for the signing tool, the service double and tests only.
orvanel_library(manifest_signing signing/envelope_signer.cpp)
target_link_libraries(manifest_signing PUBLIC app_core OpenSSL::Crypto)

orvanel_test(bootstrap_manifest_tests SANITIZE
  SOURCES tests/manifest_verifier_test.cpp
  LIBS bootstrap manifest_signing)
orvanel_test(control_plane_tests QT_MAIN SANITIZE
  SOURCES tests/control_plane_state_test.cpp tests/control_plane_test.cpp
  LIBS bootstrap manifest_signing)

# The whole road against the local service double (a child process), whose authority only
# test builds can trust.
if(ORVANEL_TEST_TRUST)
  orvanel_test(control_plane_integration_tests QT_MAIN LABEL integration TIMEOUT 300
    SOURCES tests/control_plane_integration_test.cpp
    LIBS bootstrap manifest_signing api_client service_double_harness)
endif()
