add_native_test(frame_name_native
  ${WRITER_NAMING_SOURCES}
  tests/native/frame_name_test.cpp
  tests/native/image_format_test.cpp)

# The encoders against this machine's own libdeflate, zlib and libjpeg.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(NATIVE_JPEG REQUIRED IMPORTED_TARGET libjpeg)
# The PNG writer's own deflate; its SIMD file is built for SSSE3 here too.
set(PNG_DEFLATE_SOURCES ${COMMON_SOURCES} ${WRITER_DEFLATE_SOURCES})
sources_at(simd_sources "${SOURCE_ROOT}" ${WRITER_DEFLATE_SIMD_SOURCES})
set_source_files_properties(${simd_sources} PROPERTIES COMPILE_OPTIONS "-mssse3")
add_native_test(encoders_native
  ${WRITER_BMP_SOURCES}
  ${WRITER_PNG_SOURCES}
  ${WRITER_JPEG_SOURCES}
  ${PNG_DEFLATE_SOURCES}
  tests/native/bmp_encoder_test.cpp
  tests/native/png_encoder_test.cpp
  tests/native/png_deflate_test.cpp
  tests/native/png_export_test.cpp
  tests/native/huffman_code_test.cpp
  tests/native/jpeg_encoder_test.cpp)
target_link_libraries(encoders_native PRIVATE PkgConfig::NATIVE_DEFLATE PkgConfig::NATIVE_ZLIB PkgConfig::NATIVE_JPEG)
add_native_test(encoder_internals_native tests/native/encoder_internals_test.cpp ${PNG_DEFLATE_SOURCES})
target_link_libraries(encoder_internals_native PRIVATE PkgConfig::NATIVE_DEFLATE PkgConfig::NATIVE_JPEG)

# The GIF palette fit and its dither.
add_native_test(gif_quantiser_native ${WRITER_GIF_QUANTISER_SOURCES} tests/native/gif_quantiser_test.cpp)
# The library encoders (TIFF, GIF, WebP) over this machine's libtiff,
# giflib and libwebp, read back by the same libraries' decoders.
pkg_check_modules(NATIVE_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(NATIVE_WEBP_ENCODE REQUIRED IMPORTED_TARGET libwebp)
add_native_test(library_encoders_native
  ${WRITER_LIBRARY_ENCODER_SOURCES}
  tests/native/library_encoders_test.cpp)
target_link_libraries(library_encoders_native PRIVATE PkgConfig::NATIVE_TIFF PkgConfig::NATIVE_WEBP_ENCODE gif)
