// A whole picture through the row sink in one batch, as the tests of the
// turn and the colour conversion compare against.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/pixels/pixel_turn.h"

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
inline bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, PixelLayout layout, uint32_t width,
                                   uint32_t height, int orientation, const uint8_t backdrop[4], uint8_t* out,
                                   size_t out_size)
{
    RowSink sink;
    if (!row_sink_init(&sink, out, out_size, width, height, orientation, backdrop))
        return false;
    const bool put = row_sink_put(&sink, layout, 0, height, first_row, stride);
    row_sink_release(&sink);
    return put;
}
