# trevo_hardening: the hardening Debian builds its packages with
# (dpkg-buildflags' defaults plus bindnow), on every target of ours through
# trevo_warnings. PIE comes with the compiler's default for programs, and
# the libraries and plugins are position independent anyway.
#
# - fortify: checked memcpy, snprintf and friends where sizes are known at
#   compile time; it needs the optimiser, and the sanitizers do the same
#   checks better (and do not get along with it), so optimised builds
#   without them only;
# - stack protector on functions with arrays or addresses taken;
# - relro and bindnow: the relocations resolved at load and then made read
#   only, so a stray write cannot redirect a library call.
# Linux only: the Windows DLL and the WebAssembly page have their own rules.
add_library(trevo_hardening INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(NOT TREVO_SANITIZE AND NOT TREVO_FUZZ)
    target_compile_definitions(trevo_hardening INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  target_compile_options(trevo_hardening INTERFACE -fstack-protector-strong -Wformat -Werror=format-security)
  target_link_options(trevo_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
target_link_libraries(trevo_warnings INTERFACE trevo_hardening)
