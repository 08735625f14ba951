# The TUN service's document checks: the application's document and hostile payloads of the largest size.
orvanel_benchmark(bench_tun_allowlist SOURCES tun_allowlist_bench.cpp LIBS host_tun)
target_compile_definitions(bench_tun_allowlist PRIVATE
  ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
