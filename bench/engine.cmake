# The channel codec: encode and decode of a 1 MiB message.
orvanel_benchmark(bench_engine_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_codec_bench.cpp LIBS engine_core)
