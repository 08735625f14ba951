# The HTTPS transport on libcurl, the XiaoV2b panel gateway with its portal requests, and
# the panel's value conversions.
orvanel_library(api_client
  io_http_transport.cpp authority_store.cpp panel_values.cpp panel_envelope.cpp notice_html.cpp subscription_token.cpp
  xiaov2b_gateway.cpp xiaov2b_portal.cpp)
target_link_libraries(api_client PUBLIC platform_contracts subscription_parser app_core Qt6::Network QCoro6::Core
  PRIVATE CURL::libcurl OpenSSL::SSL)
if(ORVANEL_TEST_TRUST)
  # Test and demo builds: IoHttpTransport gains the constructor that trusts an extra
  # certificate authority (the service double's). The product build has none.
  target_compile_definitions(api_client PUBLIC ORVANEL_TEST_TRUST)
endif()

orvanel_test(api_client_tests QT_MAIN SANITIZE
  SOURCES tests/panel_values_test.cpp tests/panel_envelope_test.cpp tests/notice_html_test.cpp
    tests/gateway_test.cpp tests/portal_test.cpp
  LIBS api_client)

# The real transport and gateway against the local service double (a child process),
# whose authority only test builds can trust.
if(ORVANEL_TEST_TRUST)
  orvanel_test(api_client_integration_tests QT_MAIN LABEL integration TIMEOUT 300
    SOURCES tests/transport_integration_test.cpp tests/gateway_integration_test.cpp
    LIBS api_client service_double_harness)
endif()

# The real transport against a local TLS server that answers with scripted bytes, sound
# HTTP or not, and counts what reached it.
if(ORVANEL_TEST_TRUST)
  find_package(ZLIB REQUIRED)
  orvanel_test(api_client_transport_tests QT_MAIN SANITIZE LABEL integration
    SOURCES tests/transport_wire_test.cpp
    LIBS api_client scripted_tls_server ZLIB::ZLIB)
endif()
