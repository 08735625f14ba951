orvanel_fuzzer(fuzz_panel_json
  SOURCES panel_json_fuzz.cpp
  LIBS api_client)
target_include_directories(fuzz_panel_json PRIVATE ${PROJECT_SOURCE_DIR})
