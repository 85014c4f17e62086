# trevo(1): the program writes its own manual page (trevo --manual, from
# the option definitions that --help prints) and the build compresses it as
# Debian does and installs it in share/man/man1, where `man trevo` looks.
# Included by host/trevo/CMakeLists.txt once the trevo target exists.

# The page's date is the release's.
include(${PROJECT_SOURCE_DIR}/cmake/TrevoRelease.cmake)
trevo_release_date(_trevo_release_date)
target_compile_definitions(trevo PRIVATE TREVO_RELEASE_DATE="${_trevo_release_date}")

# Built whenever the program is: the page follows every change of an option.
set(_trevo_manual ${PROJECT_BINARY_DIR}/man/trevo.1.gz)
add_custom_command(OUTPUT ${_trevo_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "\"$1\" --manual > \"$2\" && gzip -9nf \"$2\"" trevo-manual $<TARGET_FILE:trevo>
          ${PROJECT_BINARY_DIR}/man/trevo.1
  DEPENDS trevo VERBATIM)
add_custom_target(trevo_manual_page ALL DEPENDS ${_trevo_manual})
install(FILES ${_trevo_manual} DESTINATION share/man/man1)
