# The browser build: the synthesizer library and its C interface as one standalone WebAssembly module.
#
#   emcmake cmake -S . -B build/wasm && cmake --build build/wasm   (scripts/web does this)
#
# The module has no emscripten JavaScript glue and no entry point: web/pellowin.js instantiates it
# itself, in the page's worker and in Node alike, and calls the functions of include/pellowin/pellowin.h,
# which it exports with malloc and free. Same sources and the same floating-point flags as the native
# build, so that it renders the same bytes.
#
# Two modules: pellowin.wasm, plain WebAssembly, which every browser runs, and, configured with
# -DPELLOWIN_WASM_SIMD=ON in a build folder of its own, pellowin-simd.wasm, whose kernels' vectors
# are 128-bit WebAssembly SIMD (web/pellowin.js picks it where the engine validates SIMD code).
# Its lanes do the IEEE operations of the scalar code: f64x2 and f32x4 arithmetic, square root and
# the float/double conversions round exactly as their scalar forms, the kernels' minimum and maximum
# are written as comparisons and selects, and nothing here enables relaxed SIMD, whose results
# may differ by engine.

# Every function that the public header declares, read from the header so the list cannot drift.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/pellowin/pellowin.h PELLOWIN_API_LINES REGEX "^PELLOWIN_API ")
set(PELLOWIN_WASM_EXPORTS _malloc _free)
foreach(line IN LISTS PELLOWIN_API_LINES)
  if(line MATCHES "(pellowin_[a-z0-9_]+)\\(")
    list(APPEND PELLOWIN_WASM_EXPORTS _${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN PELLOWIN_WASM_EXPORTS "," PELLOWIN_WASM_EXPORT_LIST)

option(PELLOWIN_WASM_SIMD "Build pellowin-simd.wasm, the module with 128-bit WebAssembly SIMD" OFF)
set(PELLOWIN_WASM_NAME pellowin)
if(PELLOWIN_WASM_SIMD)
  # The directory's flags as they stand at its end apply to every object above, the floors' too.
  # The vectors are the kernels' own: clang's SLP vectorizer, which -fno-tree-vectorize leaves on,
  # stays off as GCC's does in the native build.
  string(APPEND CMAKE_CXX_FLAGS " -msimd128 -fno-slp-vectorize")
  string(APPEND CMAKE_C_FLAGS " -msimd128 -fno-slp-vectorize")
  set(PELLOWIN_WASM_NAME pellowin-simd)
endif()

add_executable(pellowin_wasm ${PELLOWIN_SYNTH_OBJECTS})
target_link_libraries(pellowin_wasm PRIVATE Threads::Threads)
set_target_properties(pellowin_wasm PROPERTIES OUTPUT_NAME ${PELLOWIN_WASM_NAME} SUFFIX .wasm)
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
  -sFILESYSTEM=0
  $<$<BOOL:${PELLOWIN_WASM_SIMD}>:-msimd128>)
