# For the CMake-script checks. Including this file gives the run a folder of its own under
# WORK_DIR, so that runs side by side never configure into or remove each other's.
string(TIMESTAMP started "%s%f")
string(RANDOM LENGTH 8 salt)
set(WORK_DIR ${WORK_DIR}/${started}-${salt})

# Configures PRESET from SOURCE_DIR into WORK_DIR, afresh, and stops the check when it does
# not configure. The product preset refuses to configure without the digests of the runtime it
# ships: it is given placeholders.
function(orvanel_configure_preset_for_check preset)
  set(pins)
  if(preset STREQUAL "release")
    string(REPEAT "0" 64 placeholder)
    set(pins -DORVANEL_PINNED_CORE_SHA256=${placeholder} -DORVANEL_PINNED_WINTUN_SHA256=${placeholder})
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset ${preset} -B ${WORK_DIR} ${pins}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${preset} preset does not configure:\n${output}")
  endif()
endfunction()
