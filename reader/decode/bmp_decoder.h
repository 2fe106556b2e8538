// BMP by the reader's own code, every kind Windows and OS/2 write: 1, 2,
// 4 and 8-bit palettes, RLE8 and RLE4 with their deltas and early line
// ends, 16, 24 and 32 bits with or without bit-fields (any mask order,
// wider or narrower than 8 bits), top-down rows, OS/2 1.x and 2.x headers,
// V4 and V5 headers with their profile, and DIBs without a file header
// where their header is one of Windows' own. The pixel offset of the file
// header is honoured. Pixels an RLE picture leaves undefined are
// transparent, as Windows' own decoders show them. A 32-bit picture whose
// header gives an alpha mask uses it, unless every alpha byte is zero: the
// mask was declared and never used, and the picture is opaque.
#pragma once

#include "reader/decode/image_decoders.h"

bool bmp_recognises(const uint8_t* bytes, size_t size);

bool bmp_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);

// An icon's picture: a DIB whose header counts its rows twice, the colour
// rows then a 1-bit AND mask (1: transparent) that applies where the
// colours carry no alpha of their own.
bool bmp_decode_icon_dib(const uint8_t* dib, size_t size, PixelTarget* target, DecodeError* error);
