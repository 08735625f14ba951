# Unity builds: each test executable compiles its sources a few at a time in one translation
# unit, so the GoogleTest, Qt, QCoro and JSON headers are parsed and their templates
# instantiated once per batch instead of once per file. Names at file scope (anonymous
# namespaces, statics) must therefore be unique within a test target.
option(ORVANEL_UNITY_BUILD "Compile the test executables in unity batches" ON)

# Shared compile settings for the project's own targets.
add_library(orvanel_warnings INTERFACE)
target_compile_options(orvanel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives of these inside libstdc++ and nlohmann headers.
  target_compile_options(orvanel_warnings INTERFACE -Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  if(ORVANEL_UNITY_BUILD)
    # In a unity batch every file is an included one, and GCC then reports each coroutine
    # frame that holds a type of the file's anonymous namespace, as it would in a header.
    target_compile_options(orvanel_warnings INTERFACE -Wno-subobject-linkage)
  endif()
endif()

if(ORVANEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Clang 14's function sanitizer cannot emit coroutine frames ("Cannot represent a
    # difference across sections").
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

if(ORVANEL_BUILD_FUZZ)
  # Coverage feedback for the code under test, not only for the fuzz entry points.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The build settings of a test executable: unity batches, and in the debug build line tables
# only for the test's own code (backtraces keep files and lines; the libraries under test
# keep their full debug information). Full -g costs a fifth of a test file's compile time.
function(orvanel_test_build_settings name)
  if(ORVANEL_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-g1>)
endfunction()

# Everything the sanitizer build runs: the fuzz targets and the tests marked SANITIZE.
add_custom_target(sanitizer_checks)

# orvanel_library(<name> <sources...>): a static library of one module.
function(orvanel_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE orvanel_warnings)
endfunction()

# orvanel_test(<name> [QT_MAIN] [SANITIZE] LABEL <label> SOURCES <...> LIBS <...>): one GoogleTest
# executable. QT_MAIN runs the tests inside a QCoreApplication (coroutines, timers, sockets).
function(orvanel_test name)
  if(NOT ORVANEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SANITIZE;QT_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  orvanel_test_build_settings(${name})
  if(T_QT_MAIN)
    set(main_lib orvanel_qt_test_main)
  else()
    set(main_lib GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${main_lib} GTest::gtest GTest::gmock orvanel_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_LABEL})
  if(T_SANITIZE)
    # Also built and run by the ASan/UBSan build.
    list(APPEND labels sanitize)
    add_dependencies(sanitizer_checks ${name})
  endif()
  if(WIN32)
    # Cross build: the test runs under Wine in the prefix that the wine fixture boots. A
    # crash can still exit 0 there, so Wine's own crash report fails the test too.
    list(APPEND labels wine)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
      FAIL_REGULAR_EXPRESSION "wine: Unhandled")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# orvanel_ui_test(<name> SOURCES <...> LIBS <...>): a screen test. It runs offscreen in a
# QGuiApplication with the Basic style, hover effects on and animations of zero length; a
# QML warning fails it.
function(orvanel_ui_test name)
  if(NOT ORVANEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  orvanel_test_build_settings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvanel_ui_test_main GTest::gtest GTest::gmock orvanel_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ui TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
endfunction()
