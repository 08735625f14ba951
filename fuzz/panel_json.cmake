orvanel_fuzzer(fuzz_panel_json
  SOURCES panel_json_fuzz.cpp
  LIBS api_client)
target_include_directories(fuzz_panel_json PRIVATE ${PROJECT_SOURCE_DIR})
# Coverage feedback needs the code under test instrumented, not only the fuzzer's own file.
target_compile_options(api_client PRIVATE -fsanitize=fuzzer-no-link)
