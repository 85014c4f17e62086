# Runs a Wine command with its output going to files rather than to CTest's
# pipes, then shows that output. Wine leaves its wineserver and services
# running for seconds after the program ends; on a pipe they would hold the
# test open until they exit.
#
#   cmake -DLOG=<file stem> [-DANY_STATUS=ON] -P run_detached.cmake -- command args...
cmake_minimum_required(VERSION 3.25)

set(command "")
set(seen_separator FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(seen_separator AND DEFINED CMAKE_ARGV${i})
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "run_detached.cmake: no command after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result
                OUTPUT_FILE ${LOG}.out ERROR_FILE ${LOG}.err)
file(READ ${LOG}.out out)
file(READ ${LOG}.err err)
if(out)
  message("${out}")
endif()
if(err)
  message("${err}")
endif()
if(NOT result EQUAL 0 AND NOT ANY_STATUS)
  list(JOIN command " " shown)
  message(FATAL_ERROR "${shown}: exit status ${result}")
endif()
