# Installs the build (MODE=prefix: cmake --install into a temporary prefix;
# MODE=deb: cpack -G DEB, then the package unpacked with dpkg-deb), checks
# the layout, and renders one second of the demo with the installed trevo
# from an empty folder, with TREVO_MODULE unset so that the program has to
# find its module in the installed tree.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/work)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "prefix")
  set(root ${SCRATCH}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${root})
elseif(MODE STREQUAL "deb")
  run(${CMAKE_CPACK_COMMAND} -G DEB -B ${SCRATCH}/package --config ${BUILD_DIR}/CPackConfig.cmake)
  file(GLOB packages ${SCRATCH}/package/*.deb)
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${SCRATCH}/package, found: ${packages}")
  endif()
  run(${DPKG_DEB} --field ${packages} Depends)
  # Computed from the binaries: the C++ runtime and FFmpeg's libraries.
  foreach(library libc6 libstdc\\+\\+6 libavcodec libavformat)
    if(NOT run_output MATCHES "${library}")
      message(FATAL_ERROR "Depends lacks ${library}: ${run_output}")
    endif()
  endforeach()
  run(${DPKG_DEB} -x ${packages} ${SCRATCH}/root)
  set(root ${SCRATCH}/root/usr)
else()
  message(FATAL_ERROR "MODE must be prefix or deb")
endif()

foreach(file bin/trevo lib/trevo/trevo.svp share/doc/trevo/README.md)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -E chdir ${SCRATCH}/work ${CMAKE_COMMAND} -E env --unset=TREVO_MODULE
    ${root}/bin/trevo render --duration 1 --size 64x36 --quiet -o clip.mp4)
run(${FFPROBE} -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0
    ${SCRATCH}/work/clip.mp4)
string(STRIP "${run_output}" frames)
if(NOT frames EQUAL 30)
  message(FATAL_ERROR "the installed trevo rendered ${frames} frames, not 30")
endif()
file(REMOVE_RECURSE ${SCRATCH})
