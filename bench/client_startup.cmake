# The whole client's start against a bare Qt Quick window: time from the top of main to the
# first drawn frame and the resident memory then, over alternating runs; and the memory of
# one web view window. It sits at the top of the build tree, beside data/ and runtime/, as
# Orvanel does. Run it under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" ./bench_client_startup
if(ORVANEL_TEST_TRUST)
  add_executable(bench_client_startup client_startup_bench.cpp)
  set_target_properties(bench_client_startup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(bench_client_startup PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_client_startup PRIVATE host_entry service_double_demo
    Qt6::Widgets Qt6::Quick Qt6::Qml orvanel_warnings)
  add_dependencies(bench_client_startup app standin_core)
  if(TARGET tessaline_webengine)
    add_dependencies(bench_client_startup tessaline_webengine)
  endif()
endif()
