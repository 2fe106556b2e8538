include("${SOURCE_ROOT}/tests/support/reader_sources.cmake")

add_native_test(exif_native ${READER_ORIENTATION_SOURCES} tests/native/exif_orientation_test.cpp)
add_native_test(pixel_turn_native ${COMMON_SOURCES} ${READER_PIXEL_SOURCES} tests/native/pixel_turn_test.cpp
  tests/native/row_colour_test.cpp)
add_native_test(deep_samples_native ${COMMON_SOURCES} ${READER_PIXEL_SOURCES} tests/native/deep_samples_test.cpp)
# The JPEG profile's assembly over a finder and a gatherer of the test's own.
add_native_test(embedded_profile_seam_native ${READER_PROFILE_FINDER_SOURCES} tests/native/embedded_profile_seam_test.cpp)
target_link_libraries(embedded_profile_seam_native PRIVATE PkgConfig::NATIVE_ZLIB)

# tests/native/colour_heap.cpp gives the colour code its heap.
list(APPEND READER_COLOUR_SOURCES tests/native/colour_heap.cpp)

# The decoders over this machine's own libjpeg-turbo, libspng and libwebp,
# on fixtures the script writes when the tests start.
set(decoder_fixture_dir "${CMAKE_BINARY_DIR}/decoder-fixtures")
add_test(NAME decoder_fixtures
  COMMAND /usr/bin/python3 "${SOURCE_ROOT}/tests/reader/decoder_fixtures.py" "${decoder_fixture_dir}")
set_tests_properties(decoder_fixtures PROPERTIES FIXTURES_SETUP decoder_fixtures)
sources_at(files "${SOURCE_ROOT}" ${READER_DECODER_SOURCES} ${READER_COLOUR_SOURCES} tests/native/decoders_test.cpp
  tests/native/png_profile_test.cpp tests/native/heif_recognise_test.cpp)
add_executable(decoders_native ${files})
target_include_directories(decoders_native PRIVATE "${SOURCE_ROOT}" "${SOURCE_ROOT}/tests/support")
target_compile_definitions(decoders_native PRIVATE FIXTURE_DIR="${decoder_fixture_dir}" CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(decoders_native PRIVATE gtest gtest_main PkgConfig::NATIVE_DECODERS PkgConfig::NATIVE_LCMS2
                      PkgConfig::NATIVE_ZLIB)
gtest_discover_tests(decoders_native TEST_PREFIX "decoders_native."
  PROPERTIES FIXTURES_REQUIRED decoder_fixtures)

# Embedded colour profiles: the finders, sRGB recognition and the transform,
# against this machine's Little CMS, zlib and libjpeg and against what
# Pillow's ImageCms makes of real profiles (fixtures written at test time).
set(COLOUR_FIXTURES "${CMAKE_BINARY_DIR}/colour-fixtures")
add_test(NAME colour_fixtures
  COMMAND /usr/bin/python3 "${SOURCE_ROOT}/tests/native/make_colour_fixtures.py" "${COLOUR_FIXTURES}")
set_tests_properties(colour_fixtures PROPERTIES FIXTURES_SETUP colour_fixtures)
add_native_test(colour_native
  ${READER_COLOUR_SOURCES}
  tests/native/icc_finders_test.cpp
  tests/native/srgb_profile_test.cpp
  tests/native/colour_transform_test.cpp
  PROPERTIES FIXTURES_REQUIRED colour_fixtures)
target_compile_definitions(colour_native PRIVATE COLOUR_FIXTURES="${COLOUR_FIXTURES}" CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(colour_native PRIVATE PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB PkgConfig::NATIVE_DECODERS)
