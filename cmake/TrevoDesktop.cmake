# trevo on the desktop: an entry that opens audio files in `trevo play`
# (the file manager's Open With, the menu's trevo plays the demo), the icon
# in the hicolor theme's sizes, and the AppStream metadata that software
# centres list. Included by TrevoPackaging.cmake; the files are in
# host/trevo/desktop/, the icons made there by make-icons.

# The component's id: reverse DNS, as AppStream wants it, and the name of
# the desktop entry, which AppStream links to it by.
set(TREVO_APP_ID org.trevo.trevo)
# Where the metadata sends a reader; its screenshot is docs/play.png there.
set(TREVO_HOMEPAGE "https://trevo.example.org"
    CACHE STRING "The project's web address in the AppStream metadata (its screenshot: <address>/docs/play.png)")

set(_trevo_desktop ${PROJECT_SOURCE_DIR}/host/trevo/desktop)
include(${PROJECT_SOURCE_DIR}/cmake/TrevoRelease.cmake)
trevo_release_date(TREVO_RELEASE_DATE)
configure_file(${_trevo_desktop}/trevo.metainfo.xml.in ${PROJECT_BINARY_DIR}/desktop/${TREVO_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${TREVO_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT trevo)
install(FILES ${_trevo_desktop}/trevo.desktop DESTINATION share/applications RENAME ${TREVO_APP_ID}.desktop
        COMPONENT trevo)
file(GLOB _trevo_icon_sizes RELATIVE ${_trevo_desktop}/icons CONFIGURE_DEPENDS ${_trevo_desktop}/icons/*)
foreach(size IN LISTS _trevo_icon_sizes)
  install(FILES ${_trevo_desktop}/icons/${size}/trevo.png DESTINATION share/icons/hicolor/${size}/apps
          COMPONENT trevo)
endforeach()
