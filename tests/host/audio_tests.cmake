# Tests of the module loader and of the host's audio path (decoding, the demo
# track, audio records). Included from this folder's CMakeLists.txt.

# Fake modules for the loader: one shared library per way of being wrong.
set(_fake_modules good null_descriptor bad_version null_name null_render null_extra no_query)
set(_fake_kind 0)
set(_fake_paths)
foreach(kind IN LISTS _fake_modules)
  set(target trevo_fake_module_${kind})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/test_loader_fake_module.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE FAKE_KIND=${_fake_kind})
  target_link_libraries(${target} PRIVATE trevo_warnings trevo_sanitize)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME fake_${kind} SUFFIX ".svp"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_modules)
  string(TOUPPER ${kind} upper)
  list(APPEND _fake_paths FAKE_MODULE_${upper}="$<TARGET_FILE:${target}>")
  list(APPEND _fake_targets ${target})
  math(EXPR _fake_kind "${_fake_kind} + 1")
endforeach()

trevo_add_test(trevo_loader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loader.cpp
  LIBS trevo_loader)
target_compile_definitions(trevo_loader_tests PRIVATE ${_fake_paths}
  TEST_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/loader_scratch"
  TEST_BINARY_DIR="$<TARGET_FILE_DIR:trevo_loader_tests>")
add_dependencies(trevo_loader_tests ${_fake_targets})
# The real module, when this build makes it.
if(TARGET trevo_module)
  target_compile_definitions(trevo_loader_tests PRIVATE
    TREVO_REAL_MODULE="$<TARGET_FILE:trevo_module>")
  add_dependencies(trevo_loader_tests trevo_module)
endif()

if(TARGET trevo_host_audio)
  find_program(TREVO_FFMPEG ffmpeg REQUIRED)
  trevo_add_test(trevo_audio_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio_record.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_auto_gain.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_audio_decoder.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_audio_demo.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_frame_timing.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_sample_window.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_golden_records.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_loudness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_records_file.cpp
    LIBS trevo_host_audio)
  # libebur128: the reference the loudness meter is checked against.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TREVO_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  target_link_libraries(trevo_audio_tests PRIVATE PkgConfig::TREVO_EBUR128)
  target_compile_definitions(trevo_audio_tests PRIVATE
    TREVO_FFMPEG="${TREVO_FFMPEG}"
    TEST_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/audio_scratch"
    TEST_GOLDEN_RECORDS="${CMAKE_CURRENT_LIST_DIR}/golden_records.txt")
endif()

if(TARGET trevo_visual AND TARGET trevo_module)
  trevo_add_test(trevo_visual_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_visualiser.cpp
    LIBS trevo_visual trevo_host_audio)
  target_compile_definitions(trevo_visual_tests PRIVATE TREVO_REAL_MODULE="$<TARGET_FILE:trevo_module>")
  add_dependencies(trevo_visual_tests trevo_module)
endif()

# The automatic gain measured as the module's own radius factor: the
# figures of the gain report, with the module's scene code in-process.
if(TARGET trevo_host_audio AND TARGET trevo_scene)
  trevo_add_test(trevo_gain_figure_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gain_figures.cpp ${PROJECT_SOURCE_DIR}/bench/host/gain_figures.cpp
    LIBS trevo_host_audio trevo_scene)
endif()

# A replay at a tiny size leaves the module as a full-size run does: the
# scene's carried state, and whole frames of the loaded module after it.
if(TARGET trevo_visual AND TARGET trevo_module AND TARGET trevo_scene)
  trevo_add_test(trevo_replay_state_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_replay_state.cpp
    LIBS trevo_visual trevo_host_audio trevo_scene)
  target_compile_definitions(trevo_replay_state_tests PRIVATE TREVO_REAL_MODULE="$<TARGET_FILE:trevo_module>")
  add_dependencies(trevo_replay_state_tests trevo_module)
endif()
