# The TUN service's pipe: both frame headers, one served request, the TUN document checks.
orvanel_fuzzer(fuzz_tun_pipe SOURCES ${CMAKE_CURRENT_LIST_DIR}/tun_pipe_fuzz.cpp LIBS host_tun nlohmann_json::nlohmann_json)
target_include_directories(fuzz_tun_pipe PRIVATE ${PROJECT_SOURCE_DIR})
