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
    ${_dir}/linux/system_error_linux.cpp
    ${_dir}/linux/posix_files.cpp
    ${_dir}/linux/files_linux.cpp
    ${_dir}/linux/local_app_data_linux.cpp
    ${_dir}/linux/registry_linux.cpp
    ${_dir}/linux/data_protection_linux.cpp
    ${_dir}/linux/network_linux.cpp
    ${_dir}/linux/proxy_change_notifier_linux.cpp
    ${_dir}/linux/named_lock_linux.cpp
    ${_dir}/linux/executable_path_linux.cpp
    ${_dir}/linux/machine_paths_linux.cpp)
  target_link_libraries(host_os PRIVATE OpenSSL::Crypto)
endif()

if(NOT WIN32)
  # The UI loop stand-in runs on the Qt event loop; sleep and wake come from logind over the
  # system bus when Qt DBus is installed.
  orvanel_library(host_os_qt ${_dir}/linux/ui_loop_linux.cpp)
  target_link_libraries(host_os_qt PUBLIC host_os Qt6::Core)
  find_package(Qt6 QUIET COMPONENTS DBus)
  if(TARGET Qt6::DBus)
    target_link_libraries(host_os_qt PRIVATE Qt6::DBus)
    target_compile_definitions(host_os_qt PRIVATE ORVANEL_HAVE_QT_DBUS)
  endif()
endif()

if(NOT WIN32)
  orvanel_test(host_os_linux_tests SANITIZE
    SOURCES ${_dir}/linux/tests/linux_backends_test.cpp
    LIBS host_os host_process)
endif()

if(NOT WIN32)
  # The tray through Qt's widgets, with the application icon built in.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  orvanel_library(host_tray_qt ${_dir}/linux/tray_qt.cpp)
  target_link_libraries(host_tray_qt PUBLIC host_os Qt6::Widgets)
  set(_icons)
  foreach(_size 16 20 24 32 48 64 256)
    list(APPEND _icons ${CMAKE_CURRENT_LIST_DIR}/resources/orvanel-${_size}.png)
  endforeach()
  qt_add_resources(host_tray_qt "tray_icons" PREFIX "/orvanel/icons" BASE ${CMAKE_CURRENT_LIST_DIR}/resources
    FILES ${_icons})

  # Widgets need a display: the test runs under Xvfb, which has no tray host.
  orvanel_test(host_tray_qt_tests
    SOURCES ${_dir}/linux/tests/tray_qt_test.cpp ${CMAKE_CURRENT_LIST_DIR}/core/tests/fake_host_system.cpp
    LIBS host_tray_qt host_core)
  find_program(ORVANEL_XVFB Xvfb)
  if(TARGET host_tray_qt_tests AND ORVANEL_XVFB)
    set_tests_properties(host_tray_qt_tests PROPERTIES DISABLED TRUE)
    add_test(NAME host_tray_qt_xvfb_tests
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb $<TARGET_FILE:host_tray_qt_tests>)
    set_tests_properties(host_tray_qt_xvfb_tests PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endif()
