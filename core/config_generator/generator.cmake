# The Xray documents of a node lease: system proxy, TUN and probe. xray_contract.h is what the
# host shares with them, xray_documents what the TUN service shares.
orvanel_library(config_generator xray_config_generator.cpp)
target_link_libraries(config_generator PUBLIC app_core xray_documents)

orvanel_test(config_generator_tests SANITIZE
  SOURCES tests/xray_config_generator_test.cpp
  LIBS config_generator)
if(TARGET config_generator_tests)
  target_compile_definitions(config_generator_tests PRIVATE
    ORVANEL_XRAY_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
endif()
