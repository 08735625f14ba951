# The Orvanel executable. It sits at the top of the build directory, so that
# "<exe dir>/runtime/xray" is the stand-in core (or a real core put there) and
# "<exe dir>/Orvanel" is itself, as the watchdog start expects.
set(_dir ${CMAKE_CURRENT_LIST_DIR}/entry)
orvanel_library(host_entry ${_dir}/run_role.cpp)
set_target_properties(host_entry PROPERTIES AUTOMOC OFF)
target_link_libraries(host_entry PUBLIC host_core host_tun_system)
if(NOT WIN32)
  # The user-interface role: single instance, main window, engine view.
  target_sources(host_entry PRIVATE
    ${_dir}/linux/ui_role_linux.cpp
    ${_dir}/linux/host_window.cpp
    ${_dir}/linux/single_instance.cpp
    ${_dir}/linux/url_launcher_plugin.cpp)
  target_link_libraries(host_entry PUBLIC engine_view host_os_qt host_tray_qt tessaline_plugin Qt6::Widgets
    Qt6::Network)
  # The X11 connection's calls, for the title of Qt's hidden client leader window.
  target_link_libraries(host_entry PRIVATE xcb)
else()
  # The user-interface role: single-instance mutex, main window over the engine-less view
  # (this build has no UI engine).
  target_sources(host_entry PRIVATE
    ${_dir}/win32/ui_role_win32.cpp
    ${_dir}/win32/win32_window.cpp
    ${_dir}/win32/host_window.cpp
    ${_dir}/win32/null_engine_view.cpp
    ${_dir}/win32/url_launcher_plugin_win32.cpp)
  target_link_libraries(host_entry PUBLIC host_tray_win32 dwmapi user32)
endif()

add_executable(Orvanel WIN32 ${_dir}/main.cpp)
set_target_properties(Orvanel PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_include_directories(Orvanel PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(Orvanel PRIVATE host_entry orvanel_warnings)
if(NOT WIN32)
  # What it loads from data/ at run time: building it builds a client that runs.
  add_dependencies(Orvanel app)
  if(TARGET tessaline_webengine)
    add_dependencies(Orvanel tessaline_webengine)
  endif()
endif()
if(WIN32)
  # A GUI program (WIN32 above) with a UTF-16 entry point.
  target_link_options(Orvanel PRIVATE -municode)
  # The application icon, resource 101: the executable's own, the window class's and the
  # tray's; then the manifest and the version.
  target_sources(Orvanel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resources/orvanel.rc
    ${CMAKE_CURRENT_LIST_DIR}/resources/orvanel_executable.rc)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/resources/orvanel_executable.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/resources/orvanel.manifest)
  target_link_libraries(Orvanel PRIVATE ole32)
endif()

if(WIN32)
  # Top-level windows under Wine's null display driver (the lane's prefix falls back to it
  # without a display); the version resource is read back from the built executable.
  orvanel_test(host_entry_wine_tests
    SOURCES ${_dir}/win32/tests/host_window_test.cpp ${_dir}/win32/tests/single_instance_test.cpp
      ${_dir}/win32/tests/executable_resources_test.cpp ${_dir}/win32/tests/url_launcher_plugin_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/core/tests/fake_host_system.cpp
      ${CMAKE_CURRENT_LIST_DIR}/resources/orvanel.rc
    LIBS host_entry version)
  if(TARGET host_entry_wine_tests)
    target_compile_definitions(host_entry_wine_tests PRIVATE ORVANEL_EXECUTABLE="$<TARGET_FILE:Orvanel>")
    add_dependencies(host_entry_wine_tests Orvanel)
    # Alone: its windows and the real executable it starts share the prefix's one desktop,
    # and the executable's start touches the Internet settings other tests check.
    set_tests_properties(host_entry_wine_tests PROPERTIES RUN_SERIAL TRUE)
  endif()
endif()

if(NOT WIN32)
  orvanel_test(host_entry_tests QT_MAIN
    SOURCES ${_dir}/tests/single_instance_test.cpp
    LIBS host_entry)
endif()

if(NOT WIN32 AND ORVANEL_BUILD_TESTS)
  find_program(ORVANEL_XVFB Xvfb)
  # Test builds show the built application; others the stand-in library.
  if(ORVANEL_TEST_TRUST)
    set(_xvfb_app $<TARGET_FILE:app>)
  else()
    set(_xvfb_app $<TARGET_FILE:engine_test_app>)
  endif()
  if(ORVANEL_XVFB)
    add_test(NAME host_ui_role_xvfb_tests
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh -s "-screen 0 1280x800x24"
              ${_dir}/tests/ui_role_xvfb_test.sh $<TARGET_FILE:Orvanel> ${_xvfb_app}
              ${CMAKE_CURRENT_BINARY_DIR}/ui_role_xvfb)
    set_tests_properties(host_ui_role_xvfb_tests PROPERTIES LABELS integration TIMEOUT 120)
  endif()
endif()

# The whole client in one process, offscreen, against the service double: beside data/ and
# runtime/ at the top of the build tree, as Orvanel is.
if(NOT WIN32 AND ORVANEL_BUILD_TESTS AND ORVANEL_TEST_TRUST)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  add_executable(client_whole_ui_tests ${_dir}/tests/whole_client_ui_test.cpp
    ${PROJECT_SOURCE_DIR}/apps/client/ui/testing/item_probe.cpp)
  set_target_properties(client_whole_ui_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(client_whole_ui_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(client_whole_ui_tests PRIVATE host_entry service_double_demo
    standin_testing Qt6::Network Qt6::Widgets Qt6::Quick Qt6::Test GTest::gtest orvanel_warnings)
  add_dependencies(client_whole_ui_tests app standin_core Orvanel)
  add_test(NAME client_whole_ui_tests COMMAND client_whole_ui_tests)
  set_tests_properties(client_whole_ui_tests PROPERTIES LABELS ui TIMEOUT 180
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:" RESOURCE_LOCK OrvanelProxyPorts)
endif()
