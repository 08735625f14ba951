# The VLESS subscription parser, kept apart from the network code so that the fuzzer and
# the benchmark link only it.
orvanel_library(subscription_parser vless_subscription_parser.cpp vless_link.cpp vless_text.cpp)
target_link_libraries(subscription_parser PUBLIC app_core PRIVATE xray_documents OpenSSL::Crypto)

orvanel_test(subscription_parser_tests SANITIZE
  SOURCES tests/vless_subscription_parser_test.cpp tests/vless_node_id_test.cpp
  LIBS subscription_parser OpenSSL::Crypto)

# Counts what a parse allocates through a replaced global operator new: a program of its own,
# so that the replacement stays out of the other tests. Not SANITIZE: AddressSanitizer keeps
# operator new for itself, and the test skips there.
orvanel_test(subscription_parser_memory_tests
  SOURCES tests/vless_subscription_memory_test.cpp
  LIBS subscription_parser)
