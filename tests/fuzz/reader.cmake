add_fuzz_target(exif_orientation reader/meta/exif_orientation.cpp reader/meta/jpeg_segments.cpp
  tests/fuzz/exif_orientation_fuzz.cpp)

include("${SOURCE_ROOT}/tests/support/reader_sources.cmake")

# The decoders and the turn over this machine's own codec libraries, with
# the colour conversion of any profile the file carries.
add_fuzz_target(reader_decode ${READER_DECODER_SOURCES} ${READER_COLOUR_SOURCES}
  tests/native/colour_heap.cpp tests/fuzz/reader_decode_fuzz.cpp)
target_include_directories(reader_decode PRIVATE "${SOURCE_ROOT}/tests/support")
target_compile_definitions(reader_decode PRIVATE CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(reader_decode PRIVATE PkgConfig::NATIVE_DECODERS PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB)

# Profile extraction and the transform, seeded with real profiles and files
# Pillow writes around them.
add_fuzz_target(colour_profile ${READER_COLOUR_SOURCES} tests/native/colour_heap.cpp tests/fuzz/colour_profile_fuzz.cpp)
target_compile_definitions(colour_profile PRIVATE CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(colour_profile PRIVATE PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB)
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/colour_seeds.py"
                        "${CMAKE_BINARY_DIR}/corpus/colour_profile" "${CMAKE_BINARY_DIR}/corpus/reader_decode"
                RESULT_VARIABLE colour_seeds_result)
if(NOT colour_seeds_result EQUAL 0)
  message(FATAL_ERROR "colour_seeds.py failed")
endif()
