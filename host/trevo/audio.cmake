# trevo_host_audio: decoding audio files into the working format, the demo
# track, and the per-frame audio records. Stands alone: include() it from any
# CMake file; it defines its target once.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TREVO_AUDIO_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(TREVO_AUDIO_FFTW REQUIRED IMPORTED_TARGET fftw3f)

add_library(trevo_host_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_track.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demo_track.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_frames.cpp)
target_include_directories(trevo_host_audio PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(trevo_host_audio PUBLIC cxx_std_20)
target_link_libraries(trevo_host_audio
  PRIVATE PkgConfig::TREVO_AUDIO_AV PkgConfig::TREVO_AUDIO_FFTW trevo_warnings trevo_sanitize)
