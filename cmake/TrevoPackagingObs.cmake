# The obs-trevo package: the OBS Studio plugin (install component "obs") in
# Debian's OBS folders, depending on the trevo package for the module it
# loads (lib/trevo/trevo.svp). Included by TrevoPackaging.cmake before CPack.
set(CPACK_DEBIAN_OBS_PACKAGE_NAME obs-trevo)
set(CPACK_DEBIAN_OBS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_OBS_PACKAGE_SECTION video)
# libobs0 and the libraries the plugin links come from dpkg-shlibdeps.
set(CPACK_DEBIAN_OBS_PACKAGE_DEPENDS "trevo (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_OBS_PACKAGE_ENHANCES obs-studio)
set(CPACK_COMPONENT_OBS_DISPLAY_NAME "trevo for OBS Studio")
set(CPACK_COMPONENT_OBS_DESCRIPTION
    "An OBS Studio source, trevo, that draws the trevo.svp audio visualisation module from any audio source in the scene (Desktop Audio, a microphone, a media source), over or under the rest of the scene.")
if(DEFINED CPACK_COMPONENTS_ALL)
  list(APPEND CPACK_COMPONENTS_ALL obs)
endif()
