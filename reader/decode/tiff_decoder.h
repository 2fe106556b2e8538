// TIFF and BigTIFF through libtiff: the file's first image. Grey, RGB and
// CMYK in 8 or 16 bits, 8-bit palettes (with their alpha) and 8-bit CIELab,
// in strips of interleaved samples, are read strip by strip and converted
// here (16 bits rounded to 8, associated alpha undone, CMYK through its
// profile where it has one, CIELab through Little CMS); every other kind
// (tiles, planes, 1 to 4 bits, smaller palettes, YCbCr, 16-bit CIELab, old
// JPEG) through libtiff's own RGBA conversion. The Orientation tag turns the picture and
// the embedded ICC profile is converted. libtiff's errors end in the
// decode's error and its warnings nowhere; nothing is printed or shown.
#pragma once

#include "reader/decode/image_decoders.h"

bool tiff_recognises(const uint8_t* bytes, size_t size);

bool tiff_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
