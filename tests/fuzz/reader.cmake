add_fuzz_target(exif_orientation reader/exif_orientation.cpp tests/fuzz/exif_orientation_fuzz.cpp)

# Profile extraction and the transform, over this machine's Little CMS and
# zlib, seeded with real profiles and files Pillow writes around them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(NATIVE_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_fuzz_target(colour_profile
  reader/bmp_icc.cpp reader/jpeg_icc.cpp reader/png_icc.cpp reader/webp_icc.cpp reader/srgb_profile.cpp
  reader/matrix_shaper.cpp reader/colour_transform.cpp reader/lcms_heap.cpp
  tests/fuzz/colour_profile_fuzz.cpp)
target_compile_definitions(colour_profile PRIVATE CMS_NO_REGISTER_KEYWORD=1)
target_link_libraries(colour_profile PRIVATE PkgConfig::NATIVE_LCMS2 PkgConfig::NATIVE_ZLIB)
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/colour_seeds.py"
                        "${CMAKE_BINARY_DIR}/corpus/colour_profile"
                RESULT_VARIABLE colour_seeds_result)
if(NOT colour_seeds_result EQUAL 0)
  message(FATAL_ERROR "colour_seeds.py failed")
endif()
