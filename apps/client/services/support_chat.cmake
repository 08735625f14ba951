# The support chat in a web view window of its own.
set(_chat_dir ${CMAKE_CURRENT_LIST_DIR})
orvanel_library(client_support_chat ${_chat_dir}/support_chat_window.cpp)
target_link_libraries(client_support_chat PUBLIC tessaline client_session_services client_platform Qt6::Core QCoro6::Core)

orvanel_test(client_support_chat_tests QT_MAIN SANITIZE
  SOURCES ${_chat_dir}/tests/support_chat_window_test.cpp
  LIBS client_support_chat tessaline_testing client_platform_testing)
