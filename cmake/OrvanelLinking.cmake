# How the project's binaries are linked and what they load. Included by OrvanelHelpers.cmake
# before any target exists.

# lld links the tree in about a third of the time GNU ld takes. The packed relative
# relocations below need lld 15 or later; Debian's default ld.lld is 14, so lld 16 is looked
# for by its versioned name first. GCC has no --ld-path: it finds "ld.lld" in the directory
# given with -B.
option(ORVANEL_USE_LLD "Link the Linux binaries with lld when a recent enough one is installed" ON)
if(ORVANEL_USE_LLD AND NOT WIN32)
  find_program(ORVANEL_LLD NAMES ld.lld PATHS /usr/lib/llvm-16/bin /usr/lib/llvm-15/bin NO_DEFAULT_PATH)
  if(NOT ORVANEL_LLD)
    find_program(ORVANEL_LLD NAMES ld.lld)
  endif()
endif()

set(_orvanel_linker_options)
if(ORVANEL_USE_LLD AND ORVANEL_LLD AND NOT WIN32)
  get_filename_component(_orvanel_lld_dir ${ORVANEL_LLD} DIRECTORY)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND _orvanel_linker_options -fuse-ld=lld --ld-path=${ORVANEL_LLD})
  else()
    list(APPEND _orvanel_linker_options -B${_orvanel_lld_dir} -fuse-ld=lld)
  endif()
endif()

if(NOT WIN32)
  # Each binary records only the shared libraries it calls into, so that the loader maps and
  # relocates nothing else at start (a program that links a module for one of its parts
  # no longer loads that part's libraries).
  list(APPEND _orvanel_linker_options LINKER:--as-needed)

  # Relative relocations packed into a bitmap (DT_RELR): the loader applies them in a
  # fraction of the time, and the binaries shrink. glibc 2.36 and binutils 2.40 or lld 15
  # understand them. Checked with warnings fatal: an older lld only warns about the option.
  include(CheckLinkerFlag)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_orvanel_linker_options} LINKER:--fatal-warnings)
  check_linker_flag(CXX LINKER:-z,pack-relative-relocs ORVANEL_HAS_PACKED_RELOCATIONS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(ORVANEL_HAS_PACKED_RELOCATIONS)
    list(APPEND _orvanel_linker_options LINKER:-z,pack-relative-relocs)
  endif()

  # Only the symbols a library is meant to export reach its dynamic symbol table (an entry
  # point, a plug-in's factory, each marked visibility("default")); everything else binds
  # inside the binary, with no symbol lookup at load and no interposable calls.
  set(CMAKE_CXX_VISIBILITY_PRESET hidden)
  set(CMAKE_C_VISIBILITY_PRESET hidden)
  set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
endif()
add_link_options(${_orvanel_linker_options})
unset(_orvanel_linker_options)
