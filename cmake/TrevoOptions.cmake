# Interface targets that carry the project's compile options. Every target
# links the ones it needs; nothing is set globally.

if(CMAKE_CROSSCOMPILING)
  set(TREVO_NATIVE OFF)
else()
  set(TREVO_NATIVE ON)
endif()

option(TREVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TREVO_FUZZ "Build the libFuzzer programs of tests/fuzz (clang; implies the sanitizers)" OFF)

# Warnings for all of our own code.
add_library(trevo_warnings INTERFACE)
target_compile_features(trevo_warnings INTERFACE cxx_std_20)
target_compile_options(trevo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wcast-align -Wnon-virtual-dtor)
include(${CMAKE_CURRENT_LIST_DIR}/TrevoHardening.cmake)

# Sanitizers: on for the debug and fuzz presets, for every target that links this.
add_library(trevo_sanitize INTERFACE)
if(TREVO_SANITIZE OR TREVO_FUZZ)
  set(_trevo_san -fsanitize=address,undefined,float-cast-overflow
                 -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(trevo_sanitize INTERFACE ${_trevo_san})
  target_link_options(trevo_sanitize INTERFACE ${_trevo_san})
endif()

# The fuzz preset (clang): everything that links the sanitizers also carries
# libFuzzer's coverage instrumentation; only the fuzz programs link libFuzzer.
if(TREVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TREVO_FUZZ needs clang's libFuzzer: configure with cmake --preset fuzz")
  endif()
  target_compile_options(trevo_sanitize INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Code that goes into the module. The picture must come out bit for bit the
# same from every build of it (native and the 32-bit Windows DLL), so:
# - no fused multiply-add contraction, which rounds once where the source
#   rounds twice;
# - SSE2 arithmetic on 32-bit x86: the x87 unit keeps 80-bit intermediates
#   and rounds a second time on store;
# - no errno from sqrt, so it compiles to the single correctly rounded
#   instruction instead of a library call;
# - no basic-block (SLP) vectorisation: GCC 12 on x86-64 at -O3 vectorises
#   MatrixMultiply inlined into RotationXYZ and gets elements one float ulp
#   away from the source's arithmetic (the 32-bit DLL, and -O2, do not).
add_library(trevo_module_code INTERFACE)
target_link_libraries(trevo_module_code INTERFACE trevo_warnings trevo_sanitize)
target_compile_options(trevo_module_code INTERFACE -ffp-contract=off -fno-math-errno
                                                   -fno-tree-slp-vectorize)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  target_compile_options(trevo_module_code INTERFACE -msse2 -mfpmath=sse)
endif()

# A static library of module code: position independent (it ends up in a
# shared library) and with hidden symbols, so that the module exports only
# its one entry.
function(trevo_module_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC trevo_module_code)
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    CXX_EXTENSIONS OFF)
endfunction()

# trevo_host_library(name [SOURCES ...] [PUBLIC ...] [PRIVATE ...]): a static
# library of host code, with the project's include root, C++20, warnings and
# sanitizers; PUBLIC and PRIVATE are its link libraries.
function(trevo_host_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} trevo_warnings trevo_sanitize)
endfunction()

# The players' plugins put the shared core into a shared library: every
# static library of ours that the plugin links, directly or through another,
# is built position independent.
function(trevo_make_position_independent target)
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS direct passed)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(pic ${lib} POSITION_INDEPENDENT_CODE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT imported AND NOT pic)
      set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      trevo_make_position_independent(${lib})
    endif()
  endforeach()
endfunction()
