orvanel_fuzzer(fuzz_subscription_parser
  SOURCES subscription_parser_fuzz.cpp
  LIBS subscription_parser)
