# For the CMake-script checks: configures PRESET from SOURCE_DIR into WORK_DIR, afresh, and
# stops the check when it does not configure.
function(orvanel_configure_preset_for_check preset)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset ${preset} -B ${WORK_DIR}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${preset} preset does not configure:\n${output}")
  endif()
endfunction()
