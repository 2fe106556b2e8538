add_fuzz_target(exif_orientation ${READER_ORIENTATION_SOURCES} tests/fuzz/exif_orientation_fuzz.cpp)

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

# Each new decoder of its own, on any bytes: GIF, TIFF, BMP and ICO. Their
# seeds start with the control byte (9: the file's own orientation, colour
# converted).
foreach(format gif tiff bmp ico)
  add_fuzz_target(${format}_decode ${READER_DECODER_SOURCES} ${READER_COLOUR_SOURCES}
    tests/native/colour_heap.cpp tests/fuzz/reader_decode_fuzz.cpp)
  target_include_directories(${format}_decode PRIVATE "${SOURCE_ROOT}/tests/support")
  target_compile_definitions(${format}_decode PRIVATE FUZZ_DECODER=${format}_decoder CMS_NO_REGISTER_KEYWORD=1)
  target_link_libraries(${format}_decode PRIVATE PkgConfig::NATIVE_DECODERS PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB)
endforeach()

# The HEIF decoder alone, over this machine's libheif, seeded with tiny
# files heif-enc and avifenc make when the build is configured. libheif
# 1.15 leaks a few blocks of its own on some damaged files (dav1d's data
# when a decode fails); the plug-in frees them from its list of the
# libraries' blocks, which a native build of the shared libraries cannot
# keep, so leak detection is off here (the colour code's blocks are still
# counted) and reader_decode leaves HEIF files to this target.
add_fuzz_target(heif_decode ${READER_DECODER_SOURCES} ${READER_COLOUR_SOURCES}
  tests/native/colour_heap.cpp tests/fuzz/reader_decode_fuzz.cpp)
target_include_directories(heif_decode PRIVATE "${SOURCE_ROOT}/tests/support")
target_compile_definitions(heif_decode PRIVATE CMS_NO_REGISTER_KEYWORD=1 HEIF_ONLY)
target_link_libraries(heif_decode PRIVATE PkgConfig::NATIVE_DECODERS PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB)
set_tests_properties(fuzz.heif_decode PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/heif_seeds.py" "${CMAKE_BINARY_DIR}/corpus/heif_decode"
                RESULT_VARIABLE heif_seeds_result)
if(NOT heif_seeds_result EQUAL 0)
  message(FATAL_ERROR "heif_seeds.py failed")
endif()
