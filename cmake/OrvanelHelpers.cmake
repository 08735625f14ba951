# Unity builds: each library and test executable compiles its sources a few at a time in one
# translation unit, so the GoogleTest, Qt, QCoro and JSON headers are parsed and their
# templates instantiated once per batch instead of once per file. Names at file scope
# (anonymous namespaces, statics) must therefore be unique within a target.
option(ORVANEL_UNITY_BUILD "Compile the libraries and test executables in unity batches" ON)

include(${CMAKE_CURRENT_LIST_DIR}/OrvanelLinking.cmake)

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
  # Only the code a fuzz target links needs that feedback and the optimisation that keeps
  # the fuzzers' runs fast. Everything else (the tests, the libraries and programs only tests
  # use) is compiled at -O0 without coverage instrumentation: the sanitizers check it all the
  # same, at half the compile time. Decided once every target exists.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvanel_fuzz_build_settings)
endif()

# The targets that <targets...> link, directly or through others, themselves included.
function(_orvanel_link_closure out)
  set(seen)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    # Entries written by target_link_libraries from another directory, and generator
    # expressions that wrap a target's name ($<LINK_ONLY:x>, $<TARGET_OBJECTS:x>).
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "^\\$<(LINK_ONLY|TARGET_OBJECTS):([^>$]+)>$")
      set(item ${CMAKE_MATCH_2})
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${item} ${property})
      if(libraries)
        list(APPEND queue ${libraries})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target defined in <dir> and the directories below it.
function(_orvanel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _orvanel_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_orvanel_fuzz_build_settings)
  get_property(fuzzers GLOBAL PROPERTY ORVANEL_FUZZ_TARGETS)
  _orvanel_link_closure(fuzzed ${fuzzers})
  _orvanel_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target IN_LIST fuzzed)
      continue()
    endif()
    set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -O0 -fno-sanitize=fuzzer-no-link)
  endforeach()
endfunction()

# CMAKE_AUTOMOC is on for every target, but most have no class for moc: each of those still
# gets a moc step and an empty moc file to compile. Once every target exists, automatic moc
# is turned off where no source, and no header moc would pair with a source (same directory
# and base name, or "_p"), names a moc macro. A source that does not exist yet (generated)
# keeps it on.
function(_orvanel_prune_automoc)
  _orvanel_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(macros "Q_(OBJECT|GADGET|GADGET_EXPORT|NAMESPACE|NAMESPACE_EXPORT|PLUGIN_METADATA)([^A-Za-z0-9_]|$)")
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(NOT automoc OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed OFF)
    foreach(source ${sources})
      if(source MATCHES "^\\$<" OR source MATCHES "/\\.rcc/|_autogen/")
        set(needed ON)
        break()
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT EXISTS ${source})
        set(needed ON)
        break()
      endif()
      get_filename_component(directory ${source} DIRECTORY)
      get_filename_component(stem ${source} NAME_WLE)
      set(candidates ${source})
      foreach(header ${directory}/${stem}.h ${directory}/${stem}.hpp ${directory}/${stem}_p.h)
        if(EXISTS ${header})
          list(APPEND candidates ${header})
        endif()
      endforeach()
      foreach(candidate ${candidates})
        file(STRINGS ${candidate} hits REGEX "${macros}" LIMIT_COUNT 1)
        if(hits)
          set(needed ON)
          break()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()
if(NOT WIN32)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _orvanel_prune_automoc)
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

# The sanitizer build runs no screen test, and the tests it runs load no file of the QML
# modules: its modules carry their QML as source, which the engine compiles when it loads a
# file, instead of the ahead-of-time compiled cache (some 70 generated C++ files). Pass
# ${ORVANEL_QML_CACHEGEN} to qt_add_qml_module.
if(ORVANEL_SANITIZE)
  set(ORVANEL_QML_CACHEGEN NO_CACHEGEN)
else()
  set(ORVANEL_QML_CACHEGEN)
endif()

# orvanel_qml_cache_build_settings(<target>): after qt_add_qml_module, compile the module's
# QML cache (one generated C++ file per QML file, each parsing the same QML engine headers)
# in unity batches of 8. The module's own C++ sources stay single translation units.
function(orvanel_qml_cache_build_settings target)
  if(NOT ORVANEL_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(index 0)
  foreach(source ${sources})
    if(source MATCHES "/\\.rcc/qmlcache/${target}_.*\\.cpp$")
      math(EXPR batch "${index} / 8")
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP qmlcache_${batch})
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Everything the sanitizer build runs: the fuzz targets and the tests marked SANITIZE.
add_custom_target(sanitizer_checks)

# orvanel_library(<name> <sources...>): a static library of one module, in unity batches.
function(orvanel_library name)
  add_library(${name} STATIC ${ARGN})
  if(ORVANEL_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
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
