// PNG through libspng over zlib: every colour type and bit depth,
// interlaced or not, tRNS transparency, 16-bit samples rounded to 8 bits,
// and of an APNG its default image (IDAT). Rows are decoded one strip at a
// time: 8-bit RGBA straight into the handle's rows and fixed in place,
// everything else through a staging strip. Interlaced pictures visit their
// rows seven times, so they are decoded whole first, as 8-bit RGBA into the
// handle's rows unless they have 16-bit samples or are turned sideways.
// The EXIF orientation comes from an eXIf chunk before the image data,
// where there is one. A bad CRC in a chunk up to the end of the image data,
// or a zlib stream that is damaged or ends early, refuses the file; an
// ancillary chunk with a bad CRC is skipped, and a file that ends after its
// image data (no IEND) opens.
#pragma once

#include "reader/decode/image_decoders.h"

// The eight bytes of PNG's signature.
bool png_recognises(const uint8_t* bytes, size_t size);

bool png_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error);
