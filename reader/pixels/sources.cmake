# The row pipeline's sources, relative to the repository: the module, the
# native tests, the fuzz targets and the 32-bit row sink test build these.
set(READER_PIXEL_SOURCES
  reader/pixels/pixel_turn.cpp reader/pixels/pixel_layout.cpp reader/pixels/orientation_walk.cpp
  reader/pixels/row_converters.cpp reader/pixels/row_converters_ssse3.cpp reader/pixels/staging_strip.cpp
  reader/pixels/colour_strip.cpp reader/pixels/deep_samples.cpp)
