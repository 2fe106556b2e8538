# The PNG writer's own deflate, relative to the repository: the module, the
# native tests, the fuzz target and the benchmarks build these. Each build
# compiles the SIMD file alone for SSE2 and SSSE3.
set(WRITER_DEFLATE_SIMD_SOURCES writer/deflate/png_fast_deflate_simd.cpp)
set(WRITER_DEFLATE_SOURCES
  writer/deflate/png_fast_deflate.cpp ${WRITER_DEFLATE_SIMD_SOURCES} writer/deflate/huffman_code.cpp)
