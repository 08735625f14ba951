# The latency probe's own cost: starting the stand-in core, waiting for it to listen, one
# request through it to a local origin, and ending the core.
orvanel_benchmark(bench_probe
  SOURCES probe_bench.cpp
  LIBS client_node_probe standin_testing)
target_compile_definitions(bench_probe PRIVATE ORVANEL_STANDIN_CORE="$<TARGET_FILE:standin_core>")
add_dependencies(bench_probe standin_core)
