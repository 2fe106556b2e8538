// JPEG through libjpeg-turbo's jpeg_* API: one decompress object per open,
// the accurate integer DCT and fancy upsampling (the library's defaults, as
// other decoders built on it use them), rows straight out as BGRX into the
// handle's pixels. CMYK and YCCK come out as CMYK and are turned into light
// as Pillow does, Adobe's inverted CMYK included. The EXIF orientation is
// read from the file's APP1 segment. A file that ends before its picture
// does is refused (libjpeg would fill the rest with grey), and so is one
// that lacks only its end marker (the library reads past the end for the
// last rows all the same); damage inside a complete file decodes as
// libjpeg gives it.
#pragma once

#include "reader/decode/image_decoders.h"

// FF D8 FF: a start-of-image marker and the next marker.
bool jpeg_recognises(const uint8_t* bytes, size_t size);

bool jpeg_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error);
