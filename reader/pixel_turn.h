// Turns decoded pixels upright by their EXIF orientation while copying them
// into the reader's bottom-up section. Pure and bounds-checked: compiled
// natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The size of the upright picture: orientations 5 to 8 swap width and
// height. Any value other than 2..8 (1, none, out of range) leaves the
// picture as stored.
void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height);

// How the decoded pixels are stored, each pixel's bytes in memory order.
enum PixelLayout {
    PIXELS_BGR24,    // 3 bytes, opaque
    PIXELS_BGRX32,   // 4 bytes, the fourth ignored: opaque
    PIXELS_BGRA32,   // 4 bytes, straight (not premultiplied) alpha
};

// Copies a width x height picture of the given layout, stored rows at
// first_row + y * stride (top row first; stride may be negative), into out
// as bottom-up rows of 32-bit BGRA, upright_width * 4 bytes each, turned
// upright for the orientation. Pixels that are not opaque are composited
// over the backdrop colour (given as BGRA bytes, alpha ignored); every
// pixel comes out opaque. Reads only the width pixels of each of the height
// rows, writes only out[0, width * height * 4). False, writing nothing,
// when a size is zero, the layout is unknown, rows overlap (|stride| less
// than a row), the offsets do not fit the address space, or out_size is
// too small.
bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, PixelLayout layout, uint32_t width,
                            uint32_t height, int orientation, const uint8_t backdrop[4], uint8_t* out,
                            size_t out_size);
