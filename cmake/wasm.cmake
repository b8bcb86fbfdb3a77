# The browser build: the synthesizer library and its C interface as one standalone WebAssembly module.
#
#   emcmake cmake -S . -B build/wasm && cmake --build build/wasm   (scripts/web does this)
#
# The module has no emscripten JavaScript glue and no entry point: web/pellowin.js instantiates it
# itself, in the page's worker and in Node alike, and calls the functions of include/pellowin/pellowin.h,
# which it exports with malloc and free. Same sources and the same floating-point flags as the native
# build, so that it renders the same bytes.

# Every function that the public header declares, read from the header so the list cannot drift.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/pellowin/pellowin.h PELLOWIN_API_LINES REGEX "^PELLOWIN_API ")
set(PELLOWIN_WASM_EXPORTS _malloc _free)
foreach(line IN LISTS PELLOWIN_API_LINES)
  if(line MATCHES "(pellowin_[a-z0-9_]+)\\(")
    list(APPEND PELLOWIN_WASM_EXPORTS _${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN PELLOWIN_WASM_EXPORTS "," PELLOWIN_WASM_EXPORT_LIST)

add_executable(pellowin_wasm ${PELLOWIN_SYNTH_OBJECTS})
target_link_libraries(pellowin_wasm PRIVATE Threads::Threads)
set_target_properties(pellowin_wasm PROPERTIES OUTPUT_NAME pellowin SUFFIX .wasm)
target_link_options(pellowin_wasm PRIVATE
  --no-entry
  -sSTANDALONE_WASM=1
  -sEXPORTED_FUNCTIONS=${PELLOWIN_WASM_EXPORT_LIST}
  # A loaded song holds its effects' work buffers; memory grows as songs need it.
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  # 64-bit results (frame counts) reach JavaScript as BigInt instead of split halves.
  -sWASM_BIGINT=1
  # The C API reports failures through its status record; nothing throws across it.
  -sDISABLE_EXCEPTION_CATCHING=1
  -sFILESYSTEM=0)
