# The tray menu's bridge over the session controller. A library of its own: the controller
# itself builds on client_platform, so the platform library cannot take the controller in.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
orvanel_library(client_tray
  ${_dir}/desktop_tray_bridge.cpp
  ${_dir}/desktop_tray_sync.cpp)
target_link_libraries(client_tray PUBLIC client_application client_platform client_ui_labels client_l10n
  engine_core Qt6::Core QCoro6::Core)

if(ORVANEL_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
orvanel_test(client_tray_tests QT_MAIN SANITIZE
  SOURCES ${_dir}/tests/desktop_tray_bridge_test.cpp
  LIBS client_tray client_application_testing client_services_testing client_platform_testing Qt6::Test)
