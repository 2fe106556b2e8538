add_native_test(frame_name_native
  writer/frame_name.cpp
  writer/image_format.cpp
  tests/native/frame_name_test.cpp
  tests/native/image_format_test.cpp)
