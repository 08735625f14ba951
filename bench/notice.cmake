# Notice HTML: link extraction and plain text on notices of 1 and 2 MiB, ordinary and
# hostile (anchors that never close), reported per MiB of input.
orvanel_benchmark(bench_notice
  SOURCES notice_bench.cpp
  LIBS api_client)
