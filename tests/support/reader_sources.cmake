# The reader's decoders and colour code as the native tests and the fuzz
# targets build them, over this machine's own codec libraries, from the
# folders' own lists (cmake/sources.cmake). Included by
# tests/native/reader.cmake and tests/fuzz/reader.cmake.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DECODERS REQUIRED IMPORTED_TARGET libjpeg spng libwebp libwebpdemux libtiff-4 libheif)
# giflib has no pkg-config file.
find_library(NATIVE_GIF gif REQUIRED)
link_libraries(${NATIVE_GIF})
pkg_check_modules(NATIVE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
include("${SOURCE_ROOT}/cmake/sources.cmake")
# The decoders, the row pipeline and the orientation finder; no block
# ledger of the platform's.
set(READER_DECODER_SOURCES
  ${COMMON_SOURCES} ${READER_DECODE_SOURCES} ${READER_PIXEL_SOURCES} ${READER_ORIENTATION_SOURCES}
  tests/native/block_ledger_none.cpp)
# Profile finders, the JPEG segment walker (the orientation finder walks
# with it too), sRGB recognition and the transform to sRGB; the memory
# they take (reader/colour/colour_memory.h) each test program brings itself.
set(READER_COLOUR_SOURCES
  ${COMMON_SOURCES} ${READER_PROFILE_FINDER_SOURCES} ${READER_JPEG_PROFILE_SOURCES} ${READER_COLOUR_MANAGEMENT_SOURCES})
