# Configures the product preset ("release") into WORK_DIR: without the digests of the runtime
# it ships it must refuse (its TUN service would refuse every start), and with both it must
# configure and compile them in.
cmake_minimum_required(VERSION 3.25)
# For the folder of this run's own under WORK_DIR.
include(${SOURCE_DIR}/cmake/ConfigurePresetForCheck.cmake)
string(REPEAT "c" 64 core)
string(REPEAT "d" 64 wintun)

function(configure_release)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset release -B ${WORK_DIR} ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(status ${status} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

foreach(given "" "-DORVANEL_PINNED_CORE_SHA256=${core}")
  configure_release(${given})
  if(status EQUAL 0)
    message(FATAL_ERROR "the release preset configures with only these pins: '${given}'")
  endif()
  if(NOT output MATCHES "ORVANEL_PINNED_WINTUN_SHA256")
    message(FATAL_ERROR "the release preset failed for another reason than its pins:\n${output}")
  endif()
endforeach()

configure_release(-DORVANEL_PINNED_CORE_SHA256=${core} -DORVANEL_PINNED_WINTUN_SHA256=${wintun})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the release preset does not configure with both pins:\n${output}")
endif()
file(READ ${WORK_DIR}/generated/host/tun/orvanel_tun_pins.h header)
if(NOT header MATCHES "\"${core}\"" OR NOT header MATCHES "\"${wintun}\"")
  message(FATAL_ERROR "the release build does not compile in the pins it was given:\n${header}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the release preset requires both pins and compiles them in")
