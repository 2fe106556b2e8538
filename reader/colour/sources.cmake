# The colour code's sources, relative to the repository: sRGB recognition
# and the transform to sRGB. The module, the native tests and the fuzz
# targets build these; the memory they take (colour_memory.h) each brings
# itself.
set(READER_COLOUR_MANAGEMENT_SOURCES
  reader/colour/srgb_profile.cpp reader/colour/colour_transform.cpp reader/colour/matrix_shaper.cpp
  reader/colour/lcms_heap.cpp reader/colour/picture_colour.cpp reader/colour/nclx_profile.cpp)
