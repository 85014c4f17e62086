# Cross build to WebAssembly with Debian's emscripten (package emscripten):
# the module and the host's record builder linked into the page's script.
find_program(TREVO_EM_CONFIG em-config)
if(NOT TREVO_EM_CONFIG)
  message(FATAL_ERROR "emscripten not found (no em-config on PATH): run scripts/install-deps")
endif()
execute_process(COMMAND ${TREVO_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE TREVO_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _trevo_em_config_result)
if(NOT _trevo_em_config_result EQUAL 0 OR NOT EXISTS "${TREVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "emscripten: em-config names no usable EMSCRIPTEN_ROOT (\"${TREVO_EMSCRIPTEN_ROOT}\")")
endif()

# emscripten calls itself an x86 system, which would give module code the
# x87-avoiding SSE flags that only mean something on real 32-bit x86.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include("${TREVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

# At link time emscripten runs its JavaScript optimiser under node, which
# needs acorn; Debian keeps that outside node's default search path.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
