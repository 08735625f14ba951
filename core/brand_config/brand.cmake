# The compiled-in brand. Test and demo builds also get a brand whose seeds and manifest
# key point at the local service double.
set(brand_config_sources brand_config.cpp product_brand.cpp)
if(ORVANEL_TEST_TRUST)
  list(APPEND brand_config_sources local_service_brand.cpp)
endif()
orvanel_library(brand_config ${brand_config_sources})
target_link_libraries(brand_config PUBLIC app_core Qt6::Core)
if(ORVANEL_TEST_TRUST)
  target_compile_definitions(brand_config PUBLIC ORVANEL_TEST_TRUST=1)
endif()

orvanel_test(brand_config_tests SANITIZE
  SOURCES tests/brand_config_test.cpp
  LIBS brand_config)
