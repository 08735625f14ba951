# The host's portable logic: NativeHost and everything it runs, over host/os. Standard C++
# and engine_core only: the cross build compiles it with the Win32 backends.
set(_dir ${CMAKE_CURRENT_LIST_DIR}/core)
orvanel_library(host_core
  ${_dir}/host_paths.cpp
  ${_dir}/role.cpp
  ${_dir}/system_host.cpp
  ${_dir}/proxy_snapshot.cpp
  ${_dir}/system_proxy.cpp
  ${_dir}/protected_storage.cpp
  ${_dir}/ui_task_queue.cpp
  ${_dir}/native_host.cpp
  ${_dir}/tray_menu.cpp
  ${_dir}/host_tray.cpp
  ${_dir}/proxy_watchdog.cpp
  ${_dir}/window_placement.cpp
  ${_dir}/url_launcher.cpp)
set_target_properties(host_core PROPERTIES AUTOMOC OFF)
target_link_libraries(host_core PUBLIC engine_core host_os host_process)

# Qt-free: also cross-built and run under Wine.
orvanel_test(host_core_tests SANITIZE
  SOURCES
    ${_dir}/tests/fake_host_system.cpp
    ${_dir}/tests/role_test.cpp
    ${_dir}/tests/ui_task_queue_test.cpp
    ${_dir}/tests/ports_test.cpp
    ${_dir}/tests/proxy_snapshot_test.cpp
    ${_dir}/tests/system_proxy_test.cpp
    ${_dir}/tests/native_host_test.cpp
    ${_dir}/tests/watchdog_test.cpp
    ${_dir}/tests/host_tray_test.cpp
    ${_dir}/tests/window_placement_test.cpp
    ${_dir}/tests/url_launcher_test.cpp
  LIBS host_core)

if(NOT WIN32)
  # Against the application's generator, which the cross build does not have.
  orvanel_test(host_contract_tests SANITIZE
    SOURCES ${_dir}/tests/contract_test.cpp
    LIBS host_core config_generator)
endif()
