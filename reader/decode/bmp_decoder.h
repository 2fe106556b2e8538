// The one kind of BMP the reader decodes itself: 32 bits per pixel,
// uncompressed, whose header (V3 with masks, V4 or V5) gives the fourth
// byte as alpha (mask FF000000, colour masks the usual BGR ones). GDI+
// reports such a file as 32-bit RGB on Wine, alpha bytes raw, and Windows'
// own decoder may treat it either way, so the rows are copied here and
// composited like any other transparency. A file whose alpha bytes are all
// zero declared a mask it never used and opens opaque. Every other BMP goes
// to GDI+.
#pragma once

#include "reader/decode/image_decoders.h"

bool bmp_alpha_recognises(const uint8_t* bytes, size_t size);

bool bmp_alpha_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
