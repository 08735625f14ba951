# Panel replies reach 2 MiB; the notice and gateway modes get inputs of a few hundred KiB,
# seeded with large notices (generated, not stored) so that the costly paths are reached.
orvanel_fuzzer(fuzz_panel_json
  SOURCES panel_json_fuzz.cpp
  LIBS api_client
  MAX_LEN 393216
  SEED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/seed_scripts/panel_json_large.cmake)
target_include_directories(fuzz_panel_json PRIVATE ${PROJECT_SOURCE_DIR})
