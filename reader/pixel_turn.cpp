#include "pixel_turn.h"

#include <stdint.h>
#include <string.h>

namespace {

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Where the upright picture's top-left pixel is stored, and how far (in
// bytes) one step right and one step down in the upright picture moves
// through the stored rows.
struct Walk {
    ptrdiff_t origin, right, down;
};

Walk walk_for(int orientation, uint32_t width, uint32_t height, ptrdiff_t stride)
{
    const ptrdiff_t last_column = static_cast<ptrdiff_t>(width - 1) * 4;
    const ptrdiff_t last_row = static_cast<ptrdiff_t>(height - 1) * stride;
    switch (orientation) {
    case 2: return {last_column, -4, stride};                 // mirrored left to right
    case 3: return {last_row + last_column, -4, -stride};     // upside down
    case 4: return {last_row, 4, -stride};                    // mirrored top to bottom
    case 5: return {0, stride, 4};                            // mirrored along the main diagonal
    case 6: return {last_row, -stride, 4};                    // needs a quarter turn clockwise
    case 7: return {last_row + last_column, -stride, -4};     // mirrored along the other diagonal
    case 8: return {last_column, stride, -4};                 // needs a quarter turn anticlockwise
    default: return {0, 4, stride};                           // as stored
    }
}

uint8_t over_backdrop(uint32_t colour, uint32_t alpha, uint32_t backdrop)
{
    return static_cast<uint8_t>((colour * alpha + backdrop * (255 - alpha) + 127) / 255);
}

// A turn that swaps the sides reads down a column for every row it writes;
// squares of this many pixels keep both within the cache.
constexpr uint32_t TILE = 32;

}  // namespace

void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height)
{
    const bool swap = swaps_sides(orientation);
    *upright_width = swap ? height : width;
    *upright_height = swap ? width : height;
}

bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, uint32_t width, uint32_t height,
                            int orientation, const uint8_t backdrop[4], uint8_t* out, size_t out_size)
{
    if (!first_row || !out || !backdrop || width == 0 || height == 0 || stride == PTRDIFF_MIN)
        return false;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    if (row_bytes / 4 != width || row_bytes > static_cast<size_t>(PTRDIFF_MAX))
        return false;
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    if (reach < row_bytes)
        return false;
    // Every offset from the first row stays within (height - 1) * |stride|
    // + width * 4, which must fit a ptrdiff_t.
    size_t span = 0, pixels = 0, total = 0;
    if (__builtin_mul_overflow(reach, static_cast<size_t>(height - 1), &span) ||
        __builtin_add_overflow(span, row_bytes, &span) || span > static_cast<size_t>(PTRDIFF_MAX) ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &pixels) ||
        __builtin_mul_overflow(pixels, static_cast<size_t>(4), &total) || total > out_size)
        return false;

    uint32_t out_width = 0, out_height = 0;
    upright_size(orientation, width, height, &out_width, &out_height);
    const Walk walk = walk_for(orientation, width, height, stride);
    const size_t out_row = static_cast<size_t>(out_width) * 4;
    const uint32_t back_b = backdrop[0], back_g = backdrop[1], back_r = backdrop[2];
    // Rows that are read along are copied whole; a column walk goes in tiles.
    const bool along_rows = walk.right == 4 || walk.right == -4;
    const uint32_t tile_w = along_rows ? out_width : TILE;
    const uint32_t tile_h = along_rows ? out_height : TILE;

    for (uint32_t ty = 0; ty < out_height; ty += tile_h) {
        const uint32_t y_end = out_height - ty < tile_h ? out_height : ty + tile_h;
        for (uint32_t tx = 0; tx < out_width; tx += tile_w) {
            const uint32_t x_end = out_width - tx < tile_w ? out_width : tx + tile_w;
            for (uint32_t y = ty; y < y_end; ++y) {
                // The upright picture's row y is the section's row out_height - 1 - y.
                uint8_t* to = out + static_cast<size_t>(out_height - 1 - y) * out_row + static_cast<size_t>(tx) * 4;
                ptrdiff_t from = walk.origin + static_cast<ptrdiff_t>(y) * walk.down +
                                 static_cast<ptrdiff_t>(tx) * walk.right;
                for (uint32_t x = tx; x < x_end; ++x, from += walk.right, to += 4) {
                    uint32_t pixel;
                    memcpy(&pixel, first_row + from, 4);
                    const uint32_t alpha = pixel >> 24;
                    if (alpha != 255) {
                        pixel = static_cast<uint32_t>(over_backdrop(pixel & 0xFF, alpha, back_b)) |
                                static_cast<uint32_t>(over_backdrop(pixel >> 8 & 0xFF, alpha, back_g)) << 8 |
                                static_cast<uint32_t>(over_backdrop(pixel >> 16 & 0xFF, alpha, back_r)) << 16 |
                                0xFF000000u;
                    }
                    memcpy(to, &pixel, 4);
                }
            }
        }
    }
    return true;
}
