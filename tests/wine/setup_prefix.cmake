# Creates a fresh Wine prefix for the tests: the old one is removed first,
# so no state from an earlier run or another Wine version leaks in.
#
#   cmake -DWINEBOOT=... -DPREFIX=... -P setup_prefix.cmake
# (with WINEPREFIX, WINEARCH and WINEDEBUG set by the test)
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
string(TIMESTAMP started "%s")
execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wineboot -i failed (${result}) in ${PREFIX}: ${out}${err}")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "fresh Wine prefix ${PREFIX} in about ${seconds} s")
