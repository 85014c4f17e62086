# Runs the glow table generator into the build tree and compares its output
# byte for byte with the committed table.
#   cmake -DGENERATOR=... -DOUTPUT=... -DCOMMITTED=... -P check_generated.cmake
execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generator failed: ${status}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from the generator's output ${OUTPUT}; "
                      "rebuild it with the glow_sprite_table target")
endif()
