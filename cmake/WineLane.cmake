# The Windows lane: the host, the channel core and the stand-in core cross-built with
# mingw-w64, their tests run under Wine. Included by the top-level CMakeLists before any
# target exists.

# Wine's own 64-bit loader and server from the wine64 package, not Debian's wrapper, which
# warns about a missing 32-bit Wine on every call.
execute_process(COMMAND dpkg -L wine64 OUTPUT_VARIABLE _wine_files RESULT_VARIABLE _wine_status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _wine_status EQUAL 0)
  message(FATAL_ERROR "The Windows lane needs the wine64 package (scripts/install-deps.sh installs it)")
endif()
string(REPLACE "\n" ";" _wine_files "${_wine_files}")
foreach(_file IN LISTS _wine_files)
  if(_file MATCHES "^/usr/lib/.*/wine64$" AND NOT IS_DIRECTORY "${_file}")
    set(ORVANEL_WINE64 "${_file}")
  elseif(_file MATCHES "^/usr/lib/.*/wineserver64$" AND NOT IS_DIRECTORY "${_file}")
    set(ORVANEL_WINESERVER64 "${_file}")
  endif()
endforeach()
if(NOT ORVANEL_WINE64 OR NOT ORVANEL_WINESERVER64)
  message(FATAL_ERROR "The wine64 package has no wine64 loader or wineserver64")
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/winelane.sh.in ${CMAKE_BINARY_DIR}/winelane.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/winelane.sh;run")

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# nlohmann/json is header-only, but the build machine's include directory must never be on the
# cross include path: its glibc headers would shadow mingw's. A directory holding only a link
# to the installed headers stands in.
set(ORVANEL_NLOHMANN_HEADERS /usr/include/nlohmann CACHE PATH "The installed nlohmann/json headers")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hostinc)
file(CREATE_LINK ${ORVANEL_NLOHMANN_HEADERS} ${CMAKE_BINARY_DIR}/hostinc/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/hostinc)

if(ORVANEL_BUILD_TESTS)
  # GoogleTest built from Debian's googletest sources by the cross compiler.
  set(ORVANEL_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "The googletest package's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANEL_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
  enable_testing()

  # One Wine prefix for this build directory, booted once for all tests and shut down after.
  add_test(NAME wine_setup COMMAND ${CMAKE_BINARY_DIR}/winelane.sh setup)
  add_test(NAME wine_cleanup COMMAND ${CMAKE_BINARY_DIR}/winelane.sh cleanup)
  set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
  set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine LABELS wine TIMEOUT 60)
endif()
