# Run by cpack on the staged files, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS). CPack's own strip leaves the .comment and .note
# sections (compiler versions, nothing a user's system reads), which Debian's
# dh_strip takes out of every binary it packs; so does this.
if(NOT CPACK_STRIP_FILES)
  return()
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_TREVO_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
