// How each orientation maps the stored picture onto the upright one: which
// turns swap sides, mirror or flip rows, the walk through stored rows, and
// the part of the upright picture a batch of stored rows fills. Internal to
// the row pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace row_pipeline {

inline bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

inline bool mirrors_rows(int orientation) { return orientation == 2 || orientation == 3; }

// Orientations whose upright rows run from the stored picture's last row up.
inline bool flips_rows(int orientation) { return orientation == 3 || orientation == 4; }

// Where the upright picture's top-left pixel is stored, and how far (in
// bytes) one step right and one step down in the upright picture moves
// through the stored rows.
struct Walk {
    ptrdiff_t origin, right, down;
};

inline Walk walk_for(int orientation, uint32_t width, uint32_t height, ptrdiff_t pixel, ptrdiff_t stride)
{
    const ptrdiff_t last_column = static_cast<ptrdiff_t>(width - 1) * pixel;
    const ptrdiff_t last_row = static_cast<ptrdiff_t>(height - 1) * stride;
    switch (orientation) {
    case 2: return {last_column, -pixel, stride};                 // mirrored left to right
    case 3: return {last_row + last_column, -pixel, -stride};     // upside down
    case 4: return {last_row, pixel, -stride};                    // mirrored top to bottom
    case 5: return {0, stride, pixel};                            // mirrored along the main diagonal
    case 6: return {last_row, -stride, pixel};                    // needs a quarter turn clockwise
    case 7: return {last_row + last_column, -stride, -pixel};     // mirrored along the other diagonal
    case 8: return {last_column, stride, -pixel};                 // needs a quarter turn anticlockwise
    default: return {0, pixel, stride};                           // as stored
    }
}

// The part of the upright picture that stored rows [first, first + count)
// fill, and where in memory stored row `first` lies: the source offsets of
// the walk are taken relative to it.
struct Region {
    uint32_t x0, x1, y0, y1;    // upright columns [x0, x1), rows [y0, y1)
    ptrdiff_t base;             // walk offset of stored row `first`
};

inline Region region_for(int orientation, uint32_t width, uint32_t height, uint32_t first, uint32_t count,
                  ptrdiff_t stride)
{
    Region r;
    // Upright positions that come from stored rows: rows unless the sides swap.
    const bool from_last = flips_rows(orientation) || orientation == 6 || orientation == 7;
    const uint32_t lo = from_last ? height - first - count : first;
    if (swaps_sides(orientation)) {
        r.x0 = lo;
        r.x1 = lo + count;
        r.y0 = 0;
        r.y1 = width;
    } else {
        r.x0 = 0;
        r.x1 = width;
        r.y0 = lo;
        r.y1 = lo + count;
    }
    r.base = static_cast<ptrdiff_t>(first) * stride;
    return r;
}

}  // namespace row_pipeline
