# The kodi-visualization-trevo package: the Kodi add-on (install component
# "kodi") where Kodi finds system add-ons (the library in
# lib/<triplet>/kodi/addons/visualization.trevo, addon.xml and resources/ in
# share/kodi/addons/visualization.trevo), depending on the trevo package for
# the module it loads (lib/trevo/trevo.svp) and on Kodi's visualisation
# interface of the version it was built for. Included by TrevoPackaging.cmake
# when the add-on is built.
list(APPEND _trevo_packages kodi)
set(CPACK_DEBIAN_KODI_PACKAGE_NAME kodi-visualization-trevo)
set(CPACK_DEBIAN_KODI_PACKAGE_DEPENDS "${_trevo_needs_trevo}, ${TREVO_KODI_API_DEPENDS}")
set(CPACK_DEBIAN_KODI_PACKAGE_SECTION video)
set(CPACK_DEBIAN_KODI_PACKAGE_ENHANCES kodi)
set(CPACK_COMPONENT_KODI_DESCRIPTION
    "trevo visualisation for Kodi\n${_trevo_module_text}\n\nThis package holds a Kodi music visualisation, trevo: choose it in\nSettings, Player, Music, Visualisation, and it draws while music plays, in\nstep with the song.")
