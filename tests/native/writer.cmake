add_native_test(frame_name_native
  writer/frame_name.cpp
  writer/image_format.cpp
  tests/native/frame_name_test.cpp
  tests/native/image_format_test.cpp)

# The encoders against this machine's own libdeflate and libjpeg.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NATIVE_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(NATIVE_JPEG REQUIRED IMPORTED_TARGET libjpeg)
add_native_test(encoders_native
  writer/bmp_encoder.cpp
  writer/png_encoder.cpp
  writer/jpeg_encoder.cpp
  tests/native/bmp_encoder_test.cpp
  tests/native/png_encoder_test.cpp
  tests/native/jpeg_encoder_test.cpp)
target_link_libraries(encoders_native PRIVATE PkgConfig::NATIVE_DEFLATE PkgConfig::NATIVE_JPEG)
add_native_test(encoder_internals_native tests/native/encoder_internals_test.cpp)
target_link_libraries(encoder_internals_native PRIVATE PkgConfig::NATIVE_DEFLATE PkgConfig::NATIVE_JPEG)
