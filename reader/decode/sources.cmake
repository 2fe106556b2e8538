# The decoders' sources, relative to the repository: the module, the native
# tests and the fuzz targets build these.
set(READER_DECODE_SOURCES
  reader/decode/image_decoders.cpp reader/decode/jpeg_decoder.cpp reader/decode/png_decoder.cpp
  reader/decode/webp_decoder.cpp reader/decode/bmp_decoder.cpp reader/decode/gif_decoder.cpp
  reader/decode/tiff_decoder.cpp reader/decode/ico_decoder.cpp reader/decode/heif_decoder.cpp
  reader/decode/heif_library.cpp)
