// The reader's upright copy on pictures the Wine test does not reach: sides
// that are not a whole number of tiles (1, 31, 33, 65), each stored layout,
// rows stored bottom-up (negative stride) or padded, and arguments it must
// refuse.
// Every source row and the output are exact heap blocks, so
// AddressSanitizer reports any byte read or written outside them.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "reader/pixel_turn.h"

namespace {

// A picture as a plain grid, top row first: the reference side.
struct Grid {
    uint32_t width, height;
    std::vector<uint32_t> px;
    uint32_t at(uint32_t x, uint32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
};

Grid make_grid(uint32_t width, uint32_t height)
{
    Grid g{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            g.px.push_back(0xFF000000u | y << 12 | x);  // opaque, the position in the colour
    return g;
}

// The EXIF meanings, one elementary operation each, as an image editor
// applies them to show the picture upright.
Grid mirror_left_right(const Grid& g)
{
    Grid out{g.width, g.height, {}};
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            out.px.push_back(g.at(g.width - 1 - x, y));
    return out;
}

Grid mirror_top_bottom(const Grid& g)
{
    Grid out{g.width, g.height, {}};
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            out.px.push_back(g.at(x, g.height - 1 - y));
    return out;
}

Grid rotate_clockwise(const Grid& g)
{
    Grid out{g.height, g.width, {}};
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            out.px.push_back(g.at(y, g.height - 1 - x));
    return out;
}

Grid upright_reference(const Grid& g, int orientation)
{
    switch (orientation) {
    case 2: return mirror_left_right(g);
    case 3: return rotate_clockwise(rotate_clockwise(g));
    case 4: return mirror_top_bottom(g);
    case 5: return rotate_clockwise(mirror_top_bottom(g));   // along the main diagonal
    case 6: return rotate_clockwise(g);
    case 7: return rotate_clockwise(mirror_left_right(g));   // along the other diagonal
    case 8: return rotate_clockwise(rotate_clockwise(rotate_clockwise(g)));
    default: return g;
    }
}

size_t pixel_bytes(PixelLayout layout) { return layout == PIXELS_BGR24 ? 3 : 4; }

// The grid stored as the decoder would: rows of stride bytes in the given
// layout, the first row at the top or (negative stride) the bottom of one
// exact block. The fourth byte of BGRX is junk the copy must ignore.
struct Stored {
    std::unique_ptr<uint8_t[]> block;
    const uint8_t* first_row;
    ptrdiff_t stride;
};

Stored store(const Grid& g, PixelLayout layout, ptrdiff_t stride)
{
    const size_t pixel = pixel_bytes(layout);
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    const size_t size = reach * (g.height - 1) + g.width * pixel;  // no padding after the last row
    Stored s{std::unique_ptr<uint8_t[]>(new uint8_t[size]), nullptr, stride};
    memset(s.block.get(), 0xEE, size);
    uint8_t* first = stride < 0 ? s.block.get() + reach * (g.height - 1) : s.block.get();
    s.first_row = first;
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            uint32_t v = g.at(x, y);
            if (layout == PIXELS_BGRX32)
                v = (v & 0x00FFFFFFu) | static_cast<uint32_t>((x * 37 + y) & 0x7F) << 24;
            memcpy(first + static_cast<ptrdiff_t>(y) * stride + x * pixel, &v, pixel);
        }
    }
    return s;
}

const uint8_t WHITE[4] = {255, 255, 255, 255};

TEST(PixelTurn, EveryOrientationAtTileEdgesInEveryLayoutAndStride)
{
    const uint32_t sides[][2] = {{1, 1}, {1, 33}, {33, 1}, {31, 65}, {65, 33}, {64, 32}};
    for (PixelLayout layout : {PIXELS_BGR24, PIXELS_BGRX32, PIXELS_BGRA32}) {
        for (const auto& side : sides) {
            const Grid grid = make_grid(side[0], side[1]);
            const ptrdiff_t row = static_cast<ptrdiff_t>(side[0] * pixel_bytes(layout));
            for (ptrdiff_t stride : {row, -row, row + 13, -(row + 4)}) {
                const Stored stored = store(grid, layout, stride);
                for (int orientation = 0; orientation <= 9; ++orientation) {
                    const Grid want = upright_reference(grid, orientation);
                    uint32_t w = 0, h = 0;
                    upright_size(orientation, grid.width, grid.height, &w, &h);
                    ASSERT_EQ(w, want.width);
                    ASSERT_EQ(h, want.height);
                    const size_t bytes = static_cast<size_t>(w) * h * 4;
                    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
                    ASSERT_TRUE(copy_upright_bottom_up(stored.first_row, stored.stride, layout, grid.width,
                                                       grid.height, orientation, WHITE, out.get(), bytes));
                    int wrong = 0;
                    for (uint32_t y = 0; y < h; ++y) {
                        for (uint32_t x = 0; x < w; ++x) {
                            uint32_t got;
                            memcpy(&got, out.get() + (static_cast<size_t>(h - 1 - y) * w + x) * 4, 4);
                            if (got != want.at(x, y) && wrong++ < 3)
                                ADD_FAILURE() << "layout " << layout << " " << side[0] << "x" << side[1]
                                              << " stride " << stride << " orientation " << orientation << " at "
                                              << x << "," << y;
                        }
                    }
                    ASSERT_EQ(wrong, 0);
                }
            }
        }
    }
}

TEST(PixelTurn, PixelsThatAreNotOpaqueAreCompositedInTheSamePass)
{
    // BGRA bytes: opaque, transparent, half red, quarter blue; one row.
    const uint8_t row[16] = {30, 20, 10, 255, 50, 100, 200, 0, 0, 0, 255, 128, 255, 0, 0, 64};
    const uint8_t grey[4] = {100, 100, 100, 0};
    uint8_t out[16];
    ASSERT_TRUE(copy_upright_bottom_up(row, 16, PIXELS_BGRA32, 4, 1, 6, grey, out, sizeof out));  // 4x1 turns to 1x4
    // A quarter turn clockwise puts the row's first pixel at the top.
    const uint8_t want[4][4] = {{30, 20, 10, 255}, {100, 100, 100, 255}, {50, 50, 178, 255}, {139, 75, 75, 255}};
    for (int y = 0; y < 4; ++y)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[(3 - y) * 4 + c], want[y][c]) << "pixel " << y << " byte " << c;
}

TEST(PixelTurn, RefusesWhatWouldReachOutsideEitherBuffer)
{
    const Grid grid = make_grid(5, 3);
    const Stored stored = store(grid, PIXELS_BGRA32, 20);
    std::vector<uint8_t> out(5 * 3 * 4, 0xAB);
    const std::vector<uint8_t> untouched = out;
    const struct {
        const char* what;
        const uint8_t* first_row;
        ptrdiff_t stride;
        uint32_t width, height;
        size_t out_size;
    } cases[] = {
        {"no pixels", nullptr, 20, 5, 3, out.size()},
        {"zero width", stored.first_row, 20, 0, 3, out.size()},
        {"zero height", stored.first_row, 20, 5, 0, out.size()},
        {"overlapping rows", stored.first_row, 16, 5, 3, out.size()},
        {"overlapping rows upward", stored.first_row, -16, 5, 3, out.size()},
        {"output one byte short", stored.first_row, 20, 5, 3, out.size() - 1},
        {"rows beyond the address space", stored.first_row, PTRDIFF_MAX / 2, 5, 3, out.size()},
        {"most negative stride", stored.first_row, PTRDIFF_MIN, 5, 3, out.size()},
        {"a row wider than any stride", stored.first_row, 20, 0x40000000u, 1, out.size()},
        {"sides whose product is beyond memory", stored.first_row, PTRDIFF_MAX, 0x20000000u, 0x20000000u, out.size()},
    };
    for (const auto& c : cases) {
        for (int orientation : {1, 6}) {
            EXPECT_FALSE(copy_upright_bottom_up(c.first_row, c.stride, PIXELS_BGRA32, c.width, c.height, orientation,
                                                WHITE, out.data(), c.out_size))
                << c.what << " orientation " << orientation;
            EXPECT_EQ(out, untouched) << c.what;
        }
    }
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 20, PIXELS_BGRA32, 5, 3, 1, WHITE, nullptr, out.size()));
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 20, PIXELS_BGRA32, 5, 3, 1, nullptr, out.data(), out.size()));
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 20, static_cast<PixelLayout>(7), 5, 3, 1, WHITE, out.data(),
                                        out.size()));
    // A 24-bit row of 5 pixels is 15 bytes: a stride of 14 overlaps.
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 14, PIXELS_BGR24, 5, 3, 1, WHITE, out.data(), out.size()));
    EXPECT_TRUE(copy_upright_bottom_up(stored.first_row, 15, PIXELS_BGR24, 5, 3, 1, WHITE, out.data(), out.size()));
}

}  // namespace
