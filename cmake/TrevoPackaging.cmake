# Installing trevo and packing it for Debian. The layout is the one the
# hosts look in: programs in bin/, the module in lib/trevo/ (../lib/trevo/
# from a program's folder), the documentation in share/doc/trevo/.
# Each host program installs itself from its own folder, in the component of
# its package (see below); what names no component is the trevo package's.

# Who the packages name as their maintainer (and in the changelog): set it
# when building packages to hand out, e.g.
#   cmake --preset release -DTREVO_PACKAGE_MAINTAINER="Ana Lima <ana@example.com>"
set(TREVO_PACKAGE_MAINTAINER "trevo developers <trevo-devel@lists.example.org>"
    CACHE STRING "The Debian packages' maintainer, as Name <address>")

if(TARGET trevo_module)
  install(TARGETS trevo_module LIBRARY DESTINATION lib/trevo COMPONENT trevo)
endif()

# The README with the pictures and pages it links to, as Debian ships
# documentation: a text over 4 KiB gzip'd (the links to the pictures still
# hold, the folder is the same), the pictures as they are. Sizes are read
# when CMake runs, and an edit of a page runs CMake again.
set(_trevo_docs ${PROJECT_BINARY_DIR}/doc)
file(GLOB_RECURSE _trevo_pages RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB_RECURSE _trevo_pictures LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/docs/*)
list(REMOVE_ITEM _trevo_pictures ${_trevo_pages})
set(_trevo_compressed)
foreach(page README.md ${_trevo_pages})
  get_filename_component(_folder ${page} DIRECTORY)
  file(SIZE ${PROJECT_SOURCE_DIR}/${page} _size)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
  if(_size GREATER 4096)
    set(_gz ${_trevo_docs}/${page}.gz)
    add_custom_command(OUTPUT ${_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_trevo_docs}/${_folder}
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${page} > ${_gz}
      DEPENDS ${PROJECT_SOURCE_DIR}/${page} VERBATIM)
    list(APPEND _trevo_compressed ${_gz})
    install(FILES ${_gz} DESTINATION share/doc/trevo/${_folder} COMPONENT trevo)
  else()
    install(FILES ${page} DESTINATION share/doc/trevo/${_folder} COMPONENT trevo)
  endif()
endforeach()
add_custom_target(trevo_docs ALL DEPENDS ${_trevo_compressed})
foreach(picture IN LISTS _trevo_pictures)
  get_filename_component(_folder ${picture} DIRECTORY)
  install(FILES ${picture} DESTINATION share/doc/trevo/${_folder} COMPONENT trevo)
endforeach()

# The desktop entry, the icon and the AppStream metadata.
if(TARGET trevo)
  include(${PROJECT_SOURCE_DIR}/cmake/TrevoDesktop.cmake)
endif()

# cpack -G DEB: one package per host, so that nobody installs VLC or
# GStreamer to render a video, each for /usr with the dependencies
# dpkg-shlibdeps reads off its binaries:
#   trevo                the program, the module, the documentation
#   gstreamer1.0-trevo   trevovis (COMPONENT gstreamer)
#   vlc-plugin-trevo     the VLC visualisation (COMPONENT vlc)
#   obs-trevo            the OBS Studio source (COMPONENT obs)
# The player plugins depend on trevo, which holds the module they load.
#
# A host's package is a component: install(... COMPONENT <name>) in its
# folder, then here <name> in _trevo_packages when its target exists, and
# CPACK_DEBIAN_<NAME>_PACKAGE_NAME, CPACK_DEBIAN_<NAME>_PACKAGE_DEPENDS and
# CPACK_COMPONENT_<NAME>_DESCRIPTION, with <NAME> the component in capitals.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevo)
set(CPACK_PACKAGE_VENDOR "trevo")
set(CPACK_PACKAGE_CONTACT "${TREVO_PACKAGE_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every
# package's own description, whose first line is its summary.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Stripped as Debian strips (cmake/debian/strip_as_debian.cmake). A
# sanitizer build keeps its symbols: its leak suppressions name functions.
if(NOT TREVO_SANITIZE)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_TREVO_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/strip_as_debian.cmake)

# No ldconfig in the maintainer scripts (cmake/debian/without_ldconfig.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/without_ldconfig.cmake)

set(_trevo_packages trevo)
set(_trevo_needs_trevo "trevo (= ${PROJECT_VERSION})")
set(_trevo_module_text
    "trevo.svp is a classic audio visualisation module: a star field and a six-armed\nspiral ribbon that swells with the music, seen through a drifting camera.")

set(CPACK_DEBIAN_TREVO_PACKAGE_NAME trevo)
set(CPACK_COMPONENT_TREVO_DESCRIPTION
    "music videos drawn by the trevo.svp audio visualisation module\n${_trevo_module_text}\n\ntrevo render turns any audio file FFmpeg reads into a music video (MP4,\nMatroska, WebM, Y4M or PNG frames); trevo snapshot draws one frame; trevo\nplay shows the module live in a window, with a file or whatever the system\nplays, and opens audio files from the desktop's Open With. The players'\nplugins are in gstreamer1.0-trevo (GStreamer), vlc-plugin-trevo (VLC) and\nobs-trevo (OBS Studio).")

if(TARGET trevo_gst_plugin)
  list(APPEND _trevo_packages gstreamer)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-trevo)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "${_trevo_needs_trevo}")
  set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION
      "trevo visualisation for GStreamer (trevovis)\n${_trevo_module_text}\n\nThis package holds trevovis, a GStreamer visualiser element that draws\nthe module in any GStreamer player or pipeline, in step with the sound.")
endif()

if(TARGET trevo_vlc_plugin)
  # Debian's libvlc-bin watches the plugin folder with a dpkg trigger and
  # rebuilds VLC's plugin cache when a package adds files to it.
  list(APPEND _trevo_packages vlc)
  set(CPACK_DEBIAN_VLC_PACKAGE_NAME vlc-plugin-trevo)
  set(CPACK_DEBIAN_VLC_PACKAGE_DEPENDS "${_trevo_needs_trevo}")
  set(CPACK_COMPONENT_VLC_DESCRIPTION
      "trevo visualisation for VLC\n${_trevo_module_text}\n\nThis package holds a VLC 3 visualisation: choose it with\nvlc --audio-visual=trevo, or in Tools, Preferences, Audio, Visualization.")
endif()

# obs-trevo, for the OBS host (COMPONENT obs in host/obs).
if(TARGET trevo_obs_plugin)
  include(${PROJECT_SOURCE_DIR}/cmake/TrevoPackagingObs.cmake)
endif()

# kodi-visualization-trevo, for the Kodi add-on (COMPONENT kodi in host/kodi).
if(TARGET trevo_kodi_addon)
  include(${PROJECT_SOURCE_DIR}/cmake/TrevoPackagingKodi.cmake)
endif()

# Every package carries the copyright file (machine-readable, the Expat
# licence) and the changelog Debian wants in its doc folder, both naming the
# maintainer, the changelog compressed as Debian compresses them.
set(_trevo_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
configure_file(cmake/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog OUTPUT_FILE ${_trevo_changelog}
                COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS _trevo_packages)
  string(TOUPPER ${component} _upper)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${_trevo_changelog}
          DESTINATION share/doc/${CPACK_DEBIAN_${_upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()
set(CPACK_COMPONENTS_ALL ${_trevo_packages})
include(CPack)
