# The Windows backend of the host's platform layer: the product's own system calls. Included by
# host/CMakeLists.txt in the cross build; its tests run under Wine.
orvanel_library(host_win32 os/win32/text.cpp)

orvanel_test(host_win32_tests
  SOURCES os/win32/tests/text_test.cpp
  LIBS host_win32)
