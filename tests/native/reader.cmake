add_native_test(exif_native reader/exif_orientation.cpp tests/native/exif_orientation_test.cpp)
add_native_test(pixel_turn_native reader/pixel_turn.cpp tests/native/pixel_turn_test.cpp)

# The decoders over this machine's own libjpeg-turbo, libspng and libwebp,
# on fixtures the script writes when the tests start.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DECODERS REQUIRED IMPORTED_TARGET libjpeg spng libwebp libwebpdemux)
set(decoder_fixture_dir "${CMAKE_BINARY_DIR}/decoder-fixtures")
add_test(NAME decoder_fixtures
  COMMAND /usr/bin/python3 "${SOURCE_ROOT}/tests/reader/decoder_fixtures.py" "${decoder_fixture_dir}")
set_tests_properties(decoder_fixtures PROPERTIES FIXTURES_SETUP decoder_fixtures)
set(READER_DECODER_SOURCES
  reader/image_decoders.cpp reader/jpeg_decoder.cpp reader/png_decoder.cpp reader/webp_decoder.cpp
  reader/bmp_decoder.cpp reader/pixel_turn.cpp reader/exif_orientation.cpp)
set(files)
foreach(src ${READER_DECODER_SOURCES} tests/native/decoders_test.cpp)
  list(APPEND files "${SOURCE_ROOT}/${src}")
endforeach()
add_executable(decoders_native ${files})
target_include_directories(decoders_native PRIVATE "${SOURCE_ROOT}" "${SOURCE_ROOT}/tests/support")
target_compile_definitions(decoders_native PRIVATE FIXTURE_DIR="${decoder_fixture_dir}")
target_link_libraries(decoders_native PRIVATE gtest gtest_main PkgConfig::NATIVE_DECODERS)
gtest_discover_tests(decoders_native TEST_PREFIX "decoders_native."
  PROPERTIES FIXTURES_REQUIRED decoder_fixtures)
