# The reader's decoders and colour code as the native tests and the fuzz
# targets build them, over this machine's own codec libraries. Included by
# tests/native/reader.cmake and tests/fuzz/reader.cmake.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DECODERS REQUIRED IMPORTED_TARGET libjpeg spng libwebp libwebpdemux)
pkg_check_modules(NATIVE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
include("${SOURCE_ROOT}/reader/pixels/sources.cmake")
set(READER_DECODER_SOURCES
  reader/decode/image_decoders.cpp reader/decode/jpeg_decoder.cpp reader/decode/png_decoder.cpp reader/decode/webp_decoder.cpp
  reader/decode/bmp_decoder.cpp ${READER_PIXEL_SOURCES} reader/meta/exif_orientation.cpp)
# Profile finders, the JPEG segment walker (the orientation finder walks
# with it too), sRGB recognition and the transform to sRGB; the memory
# they take (reader/colour/colour_memory.h) each test program brings itself.
set(READER_COLOUR_SOURCES
  reader/meta/embedded_profile.cpp reader/meta/bmp_icc.cpp reader/meta/jpeg_icc.cpp reader/meta/jpeg_segments.cpp
  reader/meta/png_icc.cpp reader/meta/webp_icc.cpp
  reader/colour/srgb_profile.cpp reader/colour/colour_transform.cpp reader/colour/matrix_shaper.cpp reader/colour/lcms_heap.cpp
  reader/colour/picture_colour.cpp)
