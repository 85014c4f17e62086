# trevo(1): the program writes its own manual page (trevo --manual, from
# the option definitions that --help prints) and the build compresses it as
# Debian does and installs it in share/man/man1, where `man trevo` looks.
# Included by host/trevo/CMakeLists.txt once the trevo target exists.

# The page's date is the release's: the newest entry of the changelog.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog _trevo_signed REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _trevo_signed MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "cmake/debian/changelog: no date in its newest entry's last line")
endif()
set(_trevo_day ${CMAKE_MATCH_1})
set(_trevo_year ${CMAKE_MATCH_3})
set(_trevo_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _trevo_months ${CMAKE_MATCH_2} _trevo_month)
math(EXPR _trevo_month "${_trevo_month} + 1")
if(_trevo_month LESS 10)
  set(_trevo_month 0${_trevo_month})
endif()
if(_trevo_day MATCHES "^[0-9]$")
  set(_trevo_day 0${_trevo_day})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
target_compile_definitions(trevo PRIVATE TREVO_RELEASE_DATE="${_trevo_year}-${_trevo_month}-${_trevo_day}")

# Built whenever the program is: the page follows every change of an option.
set(_trevo_manual ${PROJECT_BINARY_DIR}/man/trevo.1.gz)
add_custom_command(OUTPUT ${_trevo_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "\"$1\" --manual | gzip -9n > \"$2\"" trevo-manual $<TARGET_FILE:trevo> ${_trevo_manual}
  DEPENDS trevo VERBATIM)
add_custom_target(trevo_manual ALL DEPENDS ${_trevo_manual})
install(FILES ${_trevo_manual} DESTINATION share/man/man1)
