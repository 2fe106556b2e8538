// How decoded pixels are stored, as decoders hand them to the row sink.
#pragma once

#include <stddef.h>

// How decoded pixels are stored, each pixel's bytes in memory order.
enum PixelLayout {
    PIXELS_BGR24,            // 3 bytes, opaque
    PIXELS_BGRX32,           // 4 bytes, the fourth ignored: opaque
    PIXELS_BGRA32,           // 4 bytes, straight (not premultiplied) alpha
    PIXELS_OPAQUE_BGRA32,    // the handle's own: BGRA whose alpha is 255 already
    PIXELS_RGB24,            // 3 bytes, opaque
    PIXELS_RGBA32,           // 4 bytes, straight alpha
    PIXELS_RGBA64,           // 4 host-endian 16-bit samples, straight alpha; rounded to 8 bits
    PIXELS_CMYK32,           // C, M, Y, K ink amounts
    PIXELS_INVERTED_CMYK32,  // C, M, Y, K stored as 255 minus the ink (Adobe's way)
    PIXEL_LAYOUTS
};

// Bytes of one pixel of the layout; 0 for a value that is not one.
size_t pixel_layout_bytes(PixelLayout layout);
