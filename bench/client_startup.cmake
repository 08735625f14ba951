# The whole client's start against a bare Qt Quick window, from each process's start to its
# first drawn frame, phase by phase, and the resident memory then; and the memory of one
# web view window. The driver and its two child programs sit at the top of the build tree,
# beside data/ and runtime/, as Orvanel does; the bare window links Qt Quick alone. Run it
# under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" ./bench_client_startup
add_executable(bench_bare_window startup/bare_window.cpp)
target_include_directories(bench_bare_window PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_bare_window PRIVATE Qt6::Quick Qt6::Qml orvanel_warnings)
set_target_properties(bench_bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(ORVANEL_TEST_TRUST)
  add_executable(bench_client_window startup/client_window.cpp)
  target_include_directories(bench_client_window PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_client_window PRIVATE host_entry Qt6::Widgets Qt6::Quick orvanel_warnings)
  add_dependencies(bench_client_window app standin_core)
  if(TARGET tessaline_webengine)
    add_dependencies(bench_client_window tessaline_webengine)
  endif()

  add_executable(bench_client_startup client_startup_bench.cpp)
  target_include_directories(bench_client_startup PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_client_startup PRIVATE service_double_demo Qt6::Core orvanel_warnings)
  add_dependencies(bench_client_startup bench_client_window bench_bare_window)
  set_target_properties(bench_client_window bench_client_startup PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
