# Awaitable method calls on the application's side of a channel, with typed errors for the
# host's answers. Both the application's platform adapters and the web view package use it,
# so it sits here, below both of them.
if(NOT WIN32)
  orvanel_library(engine_calls calls/channel_call.cpp)
  set_target_properties(engine_calls PROPERTIES AUTOMOC OFF)
  target_link_libraries(engine_calls PUBLIC engine_core Qt6::Core QCoro6::Core)
endif()
