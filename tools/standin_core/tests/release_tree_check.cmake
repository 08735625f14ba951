# Configures the "release" preset into WORK_DIR and fails when its build would write the
# stand-in core to runtime/xray, where the product looks for the real core. Configuring is
# enough: every output the build can make is named in build.ninja.
include(${SOURCE_DIR}/cmake/ConfigurePresetForCheck.cmake)
orvanel_configure_preset_for_check(release)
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
