target_sources(client_application PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_theme_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_locale_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_controller_sign_in.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_controller_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_controller_portal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_controller_latency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_controller_report.cpp)
target_link_libraries(client_application PUBLIC client_l10n brand_config)

orvanel_test(client_application_account_tests QT_MAIN SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/account_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/preference_controllers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/session_controller_sign_in_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/session_controller_portal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/session_controller_invite_latency_test.cpp
  LIBS client_application client_application_testing client_services_testing client_platform_testing Qt6::Test)
