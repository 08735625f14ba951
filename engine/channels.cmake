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
endif()
