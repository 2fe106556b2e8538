add_native_test(exif_native reader/exif_orientation.cpp tests/native/exif_orientation_test.cpp)
add_native_test(pixel_turn_native reader/pixel_turn.cpp tests/native/pixel_turn_test.cpp)
