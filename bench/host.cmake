# The host's system-proxy connect and the watchdog's restore after a SIGKILL, with the
# stand-in core and the host harness.
orvanel_benchmark(bench_host
  SOURCES host_bench.cpp
  LIBS host_testing client_platform_testing config_generator)
