# The HTTPS transport's cost per request against a local TLS server: connection, handshake,
# request and answer, with a small and a 1 MiB body.
if(ORVANEL_TEST_TRUST)
  orvanel_benchmark(bench_transport SOURCES ${CMAKE_CURRENT_LIST_DIR}/transport_bench.cpp
    LIBS api_client scripted_tls_server)
endif()
