# The TUN service's document check: the application's documents beside the costliest refusals,
# in a fresh process and in one that holds live heap.
orvanel_benchmark(bench_tun_allowlist SOURCES tun_allowlist_bench.cpp LIBS host_tun xray_documents)
target_compile_definitions(bench_tun_allowlist PRIVATE
  ORVANEL_TUN_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/core/config_generator/tests/golden")
