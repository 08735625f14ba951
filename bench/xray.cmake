orvanel_benchmark(bench_xray
  SOURCES xray_bench.cpp
  LIBS subscription_parser config_generator OpenSSL::Crypto)
