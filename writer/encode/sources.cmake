# The encoders' sources, relative to the repository, by format: the module
# builds them all, the native tests, the fuzz targets, the 32-bit PNG test
# and the benchmarks the formats they test.
set(WRITER_BMP_SOURCES writer/encode/bmp_encoder.cpp)
# PNG, over the own deflate (writer/deflate) or libdeflate, and the choice
# between them over an export.
set(WRITER_PNG_SOURCES writer/encode/png_encoder.cpp writer/encode/png_export.cpp)
set(WRITER_JPEG_SOURCES writer/encode/jpeg_encoder.cpp)
set(WRITER_GIF_QUANTISER_SOURCES writer/encode/gif_quantiser.cpp)
# TIFF, GIF and WebP, through their libraries.
set(WRITER_LIBRARY_ENCODER_SOURCES
  writer/encode/tiff_encoder.cpp writer/encode/gif_encoder.cpp ${WRITER_GIF_QUANTISER_SOURCES}
  writer/encode/webp_encoder.cpp)
set(WRITER_ENCODE_SOURCES
  writer/encode/frame_formats.cpp ${WRITER_BMP_SOURCES} ${WRITER_PNG_SOURCES} ${WRITER_JPEG_SOURCES}
  ${WRITER_LIBRARY_ENCODER_SOURCES})
