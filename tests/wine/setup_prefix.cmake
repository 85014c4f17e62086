# Creates a fresh Wine prefix for the tests: the old one is removed first,
# so no state from an earlier run or another Wine version leaks in.
#
#   cmake -DWINEBOOT=... -DPREFIX=... -P setup_prefix.cmake
# (with WINEPREFIX, WINEARCH and WINEDEBUG set by the test)
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
string(TIMESTAMP started "%s")
# Into a file, not a pipe: Wine's services outlive wineboot by seconds, and
# would keep a pipe, and so the test, open until they exit.
execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE result
                OUTPUT_FILE ${PREFIX}.log ERROR_FILE ${PREFIX}.log)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/drive_c/windows/system32")
  file(READ ${PREFIX}.log log)
  message(FATAL_ERROR "wineboot -i failed (${result}) in ${PREFIX}: ${log}")
endif()
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "fresh Wine prefix ${PREFIX} in about ${seconds} s")
