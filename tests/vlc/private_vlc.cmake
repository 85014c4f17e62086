# Lays out a VLC of the tests' own in OUT: a copy of libvlccore in OUT/lib,
# and in OUT/lib/vlc/plugins a link to every plugin of the system's VLC but
# a trevo one. libvlccore looks for its plugins beside its own file, so a
# test run with LD_LIBRARY_PATH=OUT/lib sees the system's plugins and the
# build's trevo plugin only, whatever trevo package is installed.
#   cmake -DCORE=<libvlccore.so> -DOUT=<folder> [-DCACHE_GEN=<vlc-cache-gen>] -P private_vlc.cmake
get_filename_component(libdir "${CORE}" DIRECTORY)
set(plugins "${libdir}/vlc/plugins")
if(NOT IS_DIRECTORY "${plugins}")
  message(FATAL_ERROR "no VLC plugins in ${plugins}")
endif()
file(REMOVE_RECURSE "${OUT}")
file(GLOB cores "${libdir}/libvlccore.so.*")
file(COPY ${cores} DESTINATION "${OUT}/lib" FOLLOW_SYMLINK_CHAIN)
file(GLOB_RECURSE files RELATIVE "${plugins}" "${plugins}/*.so")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  if(name MATCHES "trevo")
    continue()
  endif()
  get_filename_component(dir "${OUT}/lib/vlc/plugins/${f}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${plugins}/${f}" "${OUT}/lib/vlc/plugins/${f}" SYMBOLIC)
endforeach()
if(CACHE_GEN)
  execute_process(COMMAND "${CACHE_GEN}" "${OUT}/lib/vlc/plugins" OUTPUT_QUIET ERROR_QUIET)
endif()
