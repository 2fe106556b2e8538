// WebP through libwebp, without threads: lossy, lossless and alpha decoded
// straight into the handle's rows as BGRA (bottom-up through the library's
// own flip), transparency composited in place afterwards (for every file
// but a simple lossy one, which cannot carry alpha); of an animated
// file its first frame, through the animation decoder's canvas. The EXIF
// orientation comes from the file's EXIF chunk, where there is one.
#pragma once

#include "reader/decode/image_decoders.h"

// "RIFF", a size, "WEBP".
bool webp_recognises(const uint8_t* bytes, size_t size);

bool webp_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error);
