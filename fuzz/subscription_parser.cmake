orvanel_fuzzer(fuzz_subscription_parser
  SOURCES subscription_parser_fuzz.cpp
  LIBS subscription_parser)
# Coverage feedback needs the code under test instrumented, not only the fuzzer's own file.
target_compile_options(subscription_parser PRIVATE -fsanitize=fuzzer-no-link)
