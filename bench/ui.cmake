# The app root from its construction to the login screen's first rendered frame, offscreen,
# and the process's resident memory afterwards.
orvanel_benchmark(bench_ui
  SOURCES ui_first_frame_bench.cpp
  LIBS client_ui_root client_platform_testing engine_qt)
# The click on the connection button to the frame that shows the connect under way, idle
# and with the machine loaded.
orvanel_benchmark(bench_ui_click
  SOURCES ui_click_frame_bench.cpp
  LIBS client_ui_root client_platform_testing client_services_testing engine_qt)
