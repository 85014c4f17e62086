# Fails unless the library's dynamic symbol table defines exactly QueryModule.
# Run as: cmake -DNM=nm -DLIBRARY=trevo.svp -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "QueryModule")
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected only QueryModule")
endif()
message(STATUS "exports: ${names}")
