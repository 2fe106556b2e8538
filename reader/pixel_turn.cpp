#include "pixel_turn.h"

#include <stdint.h>
#include <string.h>

namespace {

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

size_t bytes_per_pixel(PixelLayout layout) { return layout == PIXELS_BGR24 ? 3 : 4; }

// Where the upright picture's top-left pixel is stored, and how far (in
// bytes) one step right and one step down in the upright picture moves
// through the stored rows.
struct Walk {
    ptrdiff_t origin, right, down;
};

Walk walk_for(int orientation, uint32_t width, uint32_t height, ptrdiff_t pixel, ptrdiff_t stride)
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

uint32_t over_backdrop(uint32_t colour, uint32_t alpha, uint32_t backdrop)
{
    return (colour * alpha + backdrop * (255 - alpha) + 127) / 255;
}

// One stored pixel as opaque BGRA in a little-endian word.
template <PixelLayout Layout> struct Pixel;

template <> struct Pixel<PIXELS_BGR24> {
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};

template <> struct Pixel<PIXELS_BGRX32> {
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        return v | 0xFF000000u;
    }
};

template <> struct Pixel<PIXELS_BGRA32> {
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        const uint32_t alpha = v >> 24;
        if (alpha == 255)
            return v;
        return 0xFF000000u | over_backdrop(v >> 16 & 0xFF, alpha, backdrop[2]) << 16 |
               over_backdrop(v >> 8 & 0xFF, alpha, backdrop[1]) << 8 | over_backdrop(v & 0xFF, alpha, backdrop[0]);
    }
};

// A turn that swaps the sides reads down a column for every row it writes;
// squares of this many pixels keep both within the cache.
constexpr uint32_t TILE = 32;

template <PixelLayout Layout>
void copy_walk(const uint8_t* first_row, const Walk& walk, uint32_t out_width, uint32_t out_height,
               const uint32_t* backdrop, uint8_t* out)
{
    const size_t out_row = static_cast<size_t>(out_width) * 4;
    // Stored rows read along are copied whole; a column walk goes in tiles.
    const bool along_rows = walk.right == static_cast<ptrdiff_t>(bytes_per_pixel(Layout)) ||
                            walk.right == -static_cast<ptrdiff_t>(bytes_per_pixel(Layout));
    const uint32_t tile_w = along_rows ? out_width : TILE;
    const uint32_t tile_h = along_rows ? 1 : TILE;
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
                    const uint32_t pixel = Pixel<Layout>::opaque(first_row + from, backdrop);
                    memcpy(to, &pixel, 4);
                }
            }
        }
    }
}

}  // namespace

void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height)
{
    const bool swap = swaps_sides(orientation);
    *upright_width = swap ? height : width;
    *upright_height = swap ? width : height;
}

bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, PixelLayout layout, uint32_t width,
                            uint32_t height, int orientation, const uint8_t backdrop[4], uint8_t* out,
                            size_t out_size)
{
    if (!first_row || !out || !backdrop || width == 0 || height == 0 || stride == PTRDIFF_MIN)
        return false;
    if (layout != PIXELS_BGR24 && layout != PIXELS_BGRX32 && layout != PIXELS_BGRA32)
        return false;
    const size_t pixel = bytes_per_pixel(layout);
    size_t row_bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(width), pixel, &row_bytes) ||
        row_bytes > static_cast<size_t>(PTRDIFF_MAX))
        return false;
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    if (reach < row_bytes)
        return false;
    // Every offset from the first row stays within (height - 1) * |stride|
    // + a row, which must fit a ptrdiff_t.
    size_t span = 0, pixels = 0, total = 0;
    if (__builtin_mul_overflow(reach, static_cast<size_t>(height - 1), &span) ||
        __builtin_add_overflow(span, row_bytes, &span) || span > static_cast<size_t>(PTRDIFF_MAX) ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &pixels) ||
        __builtin_mul_overflow(pixels, static_cast<size_t>(4), &total) || total > out_size)
        return false;

    uint32_t out_width = 0, out_height = 0;
    upright_size(orientation, width, height, &out_width, &out_height);
    const Walk walk = walk_for(orientation, width, height, static_cast<ptrdiff_t>(pixel), stride);
    const uint32_t back[3] = {backdrop[0], backdrop[1], backdrop[2]};
    switch (layout) {
    case PIXELS_BGR24: copy_walk<PIXELS_BGR24>(first_row, walk, out_width, out_height, back, out); break;
    case PIXELS_BGRX32: copy_walk<PIXELS_BGRX32>(first_row, walk, out_width, out_height, back, out); break;
    case PIXELS_BGRA32: copy_walk<PIXELS_BGRA32>(first_row, walk, out_width, out_height, back, out); break;
    }
    return true;
}
