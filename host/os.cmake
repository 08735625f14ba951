# The host's platform layer: small interfaces in host/os with one backend per system.
# host_os is free of Qt; the Linux stand-ins that need Qt live in host_os_qt.
set(_dir ${CMAKE_CURRENT_LIST_DIR}/os)
orvanel_library(host_os
  ${_dir}/system_error_common.cpp
  ${_dir}/registry_value.cpp
  ${_dir}/files_common.cpp
  ${_dir}/executable_directory.cpp)
set_target_properties(host_os PROPERTIES AUTOMOC OFF)

if(NOT WIN32)
  target_sources(host_os PRIVATE
    ${_dir}/linux/system_error_linux.cpp)
endif()
