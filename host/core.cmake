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
  ${_dir}/proxy_watchdog.cpp)
set_target_properties(host_core PROPERTIES AUTOMOC OFF)
target_link_libraries(host_core PUBLIC engine_core host_os host_process)
