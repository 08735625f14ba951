# Configures the "release" preset into WORK_DIR and fails when its build would write the
# stand-in core to runtime/xray, where the product looks for the real core. Configuring is
# enough: every output the build can make is named in build.ninja.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} --preset release -B ${WORK_DIR}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the release preset does not configure:\n${output}")
endif()
file(READ ${WORK_DIR}/build.ninja ninja)
string(FIND "${ninja}" "runtime/xray" found)
if(NOT found EQUAL -1)
  message(FATAL_ERROR "the release build writes runtime/xray")
endif()
string(FIND "${ninja}" "Orvanel" executable)
if(executable EQUAL -1)
  message(FATAL_ERROR "the release build has no Orvanel executable: the check looked at the wrong tree")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the release build writes no runtime/xray")
