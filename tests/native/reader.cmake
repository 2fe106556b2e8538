add_native_test(exif_native reader/exif_orientation.cpp tests/native/exif_orientation_test.cpp)
