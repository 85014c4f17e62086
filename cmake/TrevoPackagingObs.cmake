# The obs-trevo package: the OBS Studio plugin (install component "obs") in
# Debian's OBS folders, depending on the trevo package for the module it
# loads (lib/trevo/trevo.svp). Included by TrevoPackaging.cmake when the
# plugin is built.
list(APPEND _trevo_packages obs)
set(CPACK_DEBIAN_OBS_PACKAGE_NAME obs-trevo)
set(CPACK_DEBIAN_OBS_PACKAGE_DEPENDS "${_trevo_needs_trevo}")
set(CPACK_DEBIAN_OBS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_OBS_PACKAGE_ENHANCES obs-studio)
set(CPACK_COMPONENT_OBS_DESCRIPTION
    "trevo visualisation for OBS Studio\n${_trevo_module_text}\n\nThis package holds an OBS Studio source, trevo (Sources, +, trevo), that\ndraws the module from any audio source of the scene: Desktop Audio, a\nmicrophone, a media source; over or under the rest of the scene.")
