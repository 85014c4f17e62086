# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler
# (g++-mingw-w64-i686): the trevo.svp DLL and the Windows test host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TREVO_MINGW_TRIPLE i686-w64-mingw32)

# The win32 thread model when both are installed: its runtime needs no
# winpthread, and the module uses no C++ threads.
find_program(CMAKE_CXX_COMPILER NAMES ${TREVO_MINGW_TRIPLE}-g++-win32 ${TREVO_MINGW_TRIPLE}-g++ REQUIRED)

# Headers and libraries come from the MinGW sysroot only; programs (the
# build's own tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TREVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CTest and custom commands run the cross-built programs.
find_program(TREVO_WINE NAMES wine)
if(TREVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TREVO_WINE})
endif()
