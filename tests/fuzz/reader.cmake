add_fuzz_target(exif_orientation reader/exif_orientation.cpp tests/fuzz/exif_orientation_fuzz.cpp)
# The decoders and the turn over this machine's own codec libraries.
pkg_check_modules(NATIVE_DECODERS REQUIRED IMPORTED_TARGET libjpeg spng libwebp libwebpdemux)
add_fuzz_target(reader_decode
  reader/image_decoders.cpp reader/jpeg_decoder.cpp reader/png_decoder.cpp reader/webp_decoder.cpp
  reader/bmp_decoder.cpp reader/pixel_turn.cpp reader/exif_orientation.cpp tests/fuzz/reader_decode_fuzz.cpp)
target_include_directories(reader_decode PRIVATE "${SOURCE_ROOT}/tests/support")
target_link_libraries(reader_decode PRIVATE PkgConfig::NATIVE_DECODERS)
