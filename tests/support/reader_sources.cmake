# The reader's decoders and colour code as the native tests and the fuzz
# targets build them, over this machine's own codec libraries. Included by
# tests/native/reader.cmake and tests/fuzz/reader.cmake.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DECODERS REQUIRED IMPORTED_TARGET libjpeg spng libwebp libwebpdemux)
pkg_check_modules(NATIVE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
set(READER_DECODER_SOURCES
  reader/image_decoders.cpp reader/jpeg_decoder.cpp reader/png_decoder.cpp reader/webp_decoder.cpp
  reader/bmp_decoder.cpp reader/pixel_turn.cpp reader/exif_orientation.cpp)
# Profile finders, sRGB recognition and the transform to sRGB; the memory
# they take (reader/colour_memory.h) each test program brings itself.
set(READER_COLOUR_SOURCES
  reader/embedded_profile.cpp reader/bmp_icc.cpp reader/jpeg_icc.cpp reader/png_icc.cpp reader/webp_icc.cpp
  reader/srgb_profile.cpp reader/colour_transform.cpp reader/matrix_shaper.cpp reader/lcms_heap.cpp
  reader/picture_colour.cpp)
