add_native_test(exif_native reader/exif_orientation.cpp tests/native/exif_orientation_test.cpp)
add_native_test(pixel_turn_native reader/pixel_turn.cpp tests/native/pixel_turn_test.cpp)

# Embedded colour profiles: the finders, sRGB recognition and the transform,
# against this machine's Little CMS, zlib and libjpeg and against what
# Pillow's ImageCms makes of real profiles (fixtures written at test time).
set(COLOUR_FIXTURES "${CMAKE_BINARY_DIR}/colour-fixtures")
add_test(NAME colour_fixtures
  COMMAND /usr/bin/python3 "${SOURCE_ROOT}/tests/native/make_colour_fixtures.py" "${COLOUR_FIXTURES}")
set_tests_properties(colour_fixtures PROPERTIES FIXTURES_SETUP colour_fixtures)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(NATIVE_JPEG_FOR_ICC REQUIRED IMPORTED_TARGET libjpeg)
add_native_test(colour_native
  reader/bmp_icc.cpp
  reader/jpeg_icc.cpp
  reader/png_icc.cpp
  reader/webp_icc.cpp
  reader/srgb_profile.cpp
  reader/matrix_shaper.cpp
  reader/colour_transform.cpp
  reader/lcms_heap.cpp
  tests/native/colour_heap.cpp
  tests/native/icc_finders_test.cpp
  tests/native/srgb_profile_test.cpp
  tests/native/colour_transform_test.cpp
  PROPERTIES FIXTURES_REQUIRED colour_fixtures)
target_compile_definitions(colour_native PRIVATE COLOUR_FIXTURES="${COLOUR_FIXTURES}" CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(colour_native PRIVATE PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB
                      PkgConfig::NATIVE_JPEG_FOR_ICC)
