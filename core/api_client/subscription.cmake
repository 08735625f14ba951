# The VLESS subscription parser, kept apart from the network code so that the fuzzer and
# the benchmark link only it.
orvanel_library(subscription_parser vless_subscription_parser.cpp vless_link.cpp vless_text.cpp)
target_link_libraries(subscription_parser PUBLIC app_core PRIVATE OpenSSL::Crypto)

orvanel_test(subscription_parser_tests SANITIZE
  SOURCES tests/vless_subscription_parser_test.cpp tests/vless_node_id_test.cpp
  LIBS subscription_parser OpenSSL::Crypto)
