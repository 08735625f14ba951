# Configures the "demo" preset into WORK_DIR and fails when building the orvanel_demo target
# alone, as scripts/run.sh does, would leave out a file the demo runs.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/ConfigurePresetForCheck.cmake)
orvanel_configure_preset_for_check(demo)
execute_process(COMMAND ${NINJA} -C ${WORK_DIR} -t inputs orvanel_demo
  OUTPUT_VARIABLE inputs RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t inputs orvanel_demo failed: ${status}")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")
foreach(needed Orvanel data/libapp.so data/libtessaline_plugin.so runtime/xray)
  if(NOT needed IN_LIST inputs)
    message(FATAL_ERROR "building orvanel_demo does not build ${needed}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
