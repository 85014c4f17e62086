# Run by cpack after it has built the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package maintainer scripts that run ldconfig whenever it
# holds a shared object under /usr/lib, and lib/trevo/trevo.svp is one; but
# it is a module loaded by file name, not a library the dynamic linker
# finds, so the scripts go and the package is built again without them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n|\tldconfig\n|fi\n|\n" "" rest
                           "${text}")
      if(rest STREQUAL "")
        file(REMOVE "${tree}/DEBIAN/${script}")
        set(changed TRUE)
      endif()
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}" OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
