# The Xray documents and the rules on a node's values, free of Qt: the application writes the
# documents with them, and the TUN service writes the TUN document again to compare it with
# a start request's.
orvanel_library(xray_documents xray_documents.cpp node_values.cpp)
target_link_libraries(xray_documents PUBLIC nlohmann_json::nlohmann_json PRIVATE utf8)

orvanel_test(xray_documents_tests SANITIZE
  SOURCES tests/node_values_test.cpp tests/xray_documents_test.cpp
  LIBS xray_documents)
