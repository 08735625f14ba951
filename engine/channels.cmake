# The channel layer. engine_core is standard C++ only (the Windows host builds it with the
# cross toolchain); engine_qt runs its dispatcher on the Qt event loop.
orvanel_library(engine_core
  core/value.cpp core/utf8_check.cpp core/codec.cpp core/method_codec.cpp
  core/binary_messenger.cpp core/method_channel.cpp core/event_channel.cpp
  core/plugin_registrar.cpp core/channel_dispatcher.cpp)
set_target_properties(engine_core PROPERTIES AUTOMOC OFF)

orvanel_test(engine_core_tests SANITIZE
  SOURCES tests/codec_test.cpp tests/channels_test.cpp
  LIBS engine_core)

if(NOT WIN32)
  orvanel_library(engine_qt qt/in_process_channel_pair.cpp)
  target_link_libraries(engine_qt PUBLIC engine_core Qt6::Core)
  orvanel_test(engine_qt_tests QT_MAIN SANITIZE
    SOURCES tests/dispatcher_test.cpp
    LIBS engine_qt)

  # The view controller: the QML engine and window the application library draws into.
  orvanel_library(engine_view qt/engine_project.cpp qt/engine_view.cpp)
  set_target_properties(engine_view PROPERTIES AUTOMOC OFF)
  target_link_libraries(engine_view PUBLIC engine_qt Qt6::Gui Qt6::Qml Qt6::Quick)

  if(ORVANEL_BUILD_TESTS)
    # A stand-in application library: the entry alone, putting one QML item in the window.
    add_library(engine_test_app SHARED tests/test_app_entry.cpp)
    set_target_properties(engine_test_app PROPERTIES AUTOMOC OFF CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(engine_test_app PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(engine_test_app PRIVATE engine_core Qt6::Qml Qt6::Quick orvanel_warnings)
  endif()
  orvanel_test(engine_view_tests
    SOURCES tests/engine_view_test.cpp
    LIBS engine_view)
  if(TARGET engine_view_tests)
    add_dependencies(engine_view_tests engine_test_app)
    target_compile_definitions(engine_view_tests PRIVATE ORVANEL_TEST_APP="$<TARGET_FILE:engine_test_app>")
    set_tests_properties(engine_view_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endif()
endif()
