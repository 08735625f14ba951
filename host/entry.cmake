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
  target_link_libraries(host_entry PUBLIC engine_view host_os_qt Qt6::Widgets Qt6::Network)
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
  endif()
endif()

if(NOT WIN32)
  orvanel_test(host_entry_tests QT_MAIN
    SOURCES ${_dir}/tests/single_instance_test.cpp
    LIBS host_entry)
endif()

if(NOT WIN32 AND ORVANEL_BUILD_TESTS)
  find_program(ORVANEL_XVFB_RUN xvfb-run)
  if(ORVANEL_XVFB_RUN)
    add_test(NAME host_ui_role_xvfb_tests
      COMMAND ${ORVANEL_XVFB_RUN} -a -s "-screen 0 1280x800x24"
              ${_dir}/tests/ui_role_xvfb_test.sh $<TARGET_FILE:Orvanel> $<TARGET_FILE:engine_test_app>
              ${CMAKE_CURRENT_BINARY_DIR}/ui_role_xvfb)
    set_tests_properties(host_ui_role_xvfb_tests PROPERTIES LABELS integration TIMEOUT 120)
  endif()
endif()
