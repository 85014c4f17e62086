# Installing trevo and packing it for Debian. The layout is the one the
# hosts look in: programs in bin/, the module in lib/trevo/ (../lib/trevo/
# from a program's folder), the documentation in share/doc/trevo/.
# Each host program installs itself from its own folder.

if(TARGET trevo_module)
  install(TARGETS trevo_module LIBRARY DESTINATION lib/trevo)
endif()
install(FILES README.md DESTINATION share/doc/trevo)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/frame.png)
  install(FILES docs/frame.png DESTINATION share/doc/trevo/docs)
endif()

# cpack -G DEB: a package for /usr whose dependencies dpkg-shlibdeps reads
# off the installed binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevo)
set(CPACK_PACKAGE_VENDOR "trevo")
set(CPACK_PACKAGE_CONTACT "trevo developers <trevo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music videos drawn by the trevo.svp audio visualisation module")
set(CPACK_PACKAGE_DESCRIPTION
    "trevo render turns any audio file FFmpeg reads into a music video drawn by trevo.svp, a classic audio visualisation module: a star field and a six-armed spiral ribbon that swells with the music.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A sanitizer build keeps its symbols: its leak suppressions name functions.
if(NOT TREVO_SANITIZE)
  set(CPACK_STRIP_FILES ON)
endif()
if(TARGET trevo_obs_plugin)
  include(${PROJECT_SOURCE_DIR}/cmake/TrevoPackagingObs.cmake)
endif()
include(CPack)
