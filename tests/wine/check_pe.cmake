# Checks a cross-built PE file with objdump -p: a 32-bit i386 image, exactly
# the expected exports (by undecorated name, none by ordinal only), and
# imports from system DLLs only, so that it runs from a folder of its own.
#
#   cmake -DOBJDUMP=... -DFILE=... -DEXPORTS=QueryModule -P check_pe.cmake
#
# EXPORTS is a list of names; leave it empty for a program that exports none.
cmake_minimum_required(VERSION 3.25)

# What every Windows has. The MinGW runtime DLLs (libstdc++-6, libgcc_s_*,
# libwinpthread-1) are not on a user's machine, so they must never appear.
set(system_dlls kernel32.dll msvcrt.dll ntdll.dll)

execute_process(COMMAND ${OBJDUMP} -p ${FILE}
                OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed: ${errors}")
endif()
get_filename_component(shown ${FILE} NAME)

set(problems "")
if(NOT dump MATCHES "file format pei-i386")
  list(APPEND problems "not a 32-bit i386 PE image")
endif()

# objdump lists the name table as "[   0] Name" lines after its
# "[Ordinal/Name Pointer] Table" heading, and the address table (every
# export, named or not) as "[   0] +base[   1] 1234 Export RVA" lines.
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(section "")
set(named "")
set(addresses 0)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table -- Ordinal Base")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] \\+base")
    math(EXPR addresses "${addresses} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND named "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT named STREQUAL EXPORTS)
  list(JOIN named " " got)
  list(JOIN EXPORTS " " want)
  if(got STREQUAL "")
    set(got "nothing")
  endif()
  if(want STREQUAL "")
    set(want "nothing")
  endif()
  list(APPEND problems "exports ${got}, not ${want}")
endif()
list(LENGTH named named_count)
if(NOT addresses EQUAL named_count)
  list(APPEND problems "${addresses} exported addresses for ${named_count} names (exports by ordinal only)")
endif()

set(foreign "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  list(JOIN foreign " " foreign)
  list(APPEND problems "imports ${foreign}, which a plain Windows does not have")
endif()

list(JOIN imports " " imports)
if(problems)
  list(JOIN problems "; " problems)
  message(FATAL_ERROR "${shown}: ${problems}")
endif()
message(STATUS "${shown}: exports [${EXPORTS}], imports ${imports}")
