# The channel codec: values, method calls and reply envelopes.
orvanel_fuzzer(fuzz_engine_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_codec_fuzz.cpp LIBS engine_core)
