// The reader's upright copy on pictures the Wine test does not reach: sides
// that are not a whole number of tiles (1, 31, 33, 65) nor of vector steps,
// every stored layout with and without the vector conversions, rows stored
// bottom-up (negative stride) or padded, rows handed over in batches of
// every size through the row sink, and arguments it must refuse.
// Every source row and the output are exact heap blocks, so
// AddressSanitizer reports any byte read or written outside them.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reader/pixels/pixel_turn.h"
#include "reader/pixels/row_converters.h"
#include "tests/native/upright_copy.h"
#include "tests/support/cpu_features_hidden.h"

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

// One opaque BGRA value as each layout stores it, so that every layout
// converts back to exactly that value.
void encode(uint32_t v, PixelLayout layout, uint32_t junk, uint8_t* p)
{
    const uint8_t b = v & 0xFF, g = v >> 8 & 0xFF, r = v >> 16 & 0xFF;
    switch (layout) {
    case PIXELS_BGR24: p[0] = b; p[1] = g; p[2] = r; break;
    case PIXELS_BGRX32: p[0] = b; p[1] = g; p[2] = r; p[3] = static_cast<uint8_t>(junk); break;
    case PIXELS_BGRA32:
    case PIXELS_OPAQUE_BGRA32: p[0] = b; p[1] = g; p[2] = r; p[3] = 255; break;
    case PIXELS_RGB24: p[0] = r; p[1] = g; p[2] = b; break;
    case PIXELS_RGBA32: p[0] = r; p[1] = g; p[2] = b; p[3] = 255; break;
    case PIXELS_RGBA64: {
        const uint16_t s[4] = {static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                               static_cast<uint16_t>(b * 257), 65535};
        memcpy(p, s, 8);
        break;
    }
    // No black ink: each channel's light is 255 minus its ink.
    case PIXELS_CMYK32: p[0] = 255 - r; p[1] = 255 - g; p[2] = 255 - b; p[3] = 0; break;
    case PIXELS_INVERTED_CMYK32: p[0] = r; p[1] = g; p[2] = b; p[3] = 255; break;
    default: break;
    }
}

const PixelLayout all_layouts[] = {PIXELS_BGR24, PIXELS_BGRX32, PIXELS_BGRA32, PIXELS_OPAQUE_BGRA32, PIXELS_RGB24,
                                   PIXELS_RGBA32, PIXELS_RGBA64, PIXELS_CMYK32, PIXELS_INVERTED_CMYK32};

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
    const size_t pixel = pixel_layout_bytes(layout);
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    const size_t size = reach * (g.height - 1) + g.width * pixel;  // no padding after the last row
    Stored s{std::unique_ptr<uint8_t[]>(new uint8_t[size]), nullptr, stride};
    memset(s.block.get(), 0xEE, size);
    uint8_t* first = stride < 0 ? s.block.get() + reach * (g.height - 1) : s.block.get();
    s.first_row = first;
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            encode(g.at(x, y), layout, (x * 37 + y) & 0x7F, first + static_cast<ptrdiff_t>(y) * stride + x * pixel);
    return s;
}

// How many pixels of out (bottom-up, upright) differ from the reference.
int wrong_pixels(const uint8_t* out, const Grid& want, const std::string& what)
{
    int wrong = 0;
    for (uint32_t y = 0; y < want.height; ++y) {
        for (uint32_t x = 0; x < want.width; ++x) {
            uint32_t got;
            memcpy(&got, out + (static_cast<size_t>(want.height - 1 - y) * want.width + x) * 4, 4);
            if (got != want.at(x, y) && wrong++ < 3)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << got << " for " << want.at(x, y);
        }
    }
    return wrong;
}

// Runs the body with the vector conversions allowed and without them.
template <typename F> void with_and_without_simd(F body)
{
    const row_pipeline::ConvertRow simd_bgr = row_pipeline::row_converters().of[PIXELS_BGR24];
    {
        const ForcedPaths forced(CodePaths::plain);
        ASSERT_NE(row_pipeline::row_converters().of[PIXELS_BGR24], simd_bgr)
            << "this machine would test the plain conversion twice";
    }
    for (CodePaths paths : {CodePaths::best, CodePaths::plain}) {
        SCOPED_TRACE(paths == CodePaths::best ? "vector conversion" : "plain conversion");
        const ForcedPaths forced(paths);
        body();
    }
}

const uint8_t WHITE[4] = {255, 255, 255, 255};

TEST(PixelTurn, EveryOrientationAtTileEdgesInEveryLayoutAndStride)
{
    const uint32_t sides[][2] = {{1, 1}, {1, 33}, {33, 1}, {31, 65}, {65, 33}, {64, 32}, {19, 5}};
    with_and_without_simd([&] {
        for (PixelLayout layout : all_layouts) {
            for (const auto& side : sides) {
                const Grid grid = make_grid(side[0], side[1]);
                const ptrdiff_t row = static_cast<ptrdiff_t>(side[0] * pixel_layout_bytes(layout));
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
                        ASSERT_EQ(wrong_pixels(out.get(), want,
                                               "layout " + std::to_string(layout) + " " + std::to_string(side[0]) +
                                                   "x" + std::to_string(side[1]) + " stride " +
                                                   std::to_string(stride) + " orientation " +
                                                   std::to_string(orientation)),
                                  0);
                    }
                }
            }
        }
    });
}

TEST(PixelTurn, RowsHandedOverInBatchesOfAnySizeLandInPlace)
{
    // The decoder's way: ask the sink where rows go, write them there in
    // the layout, commit. In place for 4-byte layouts unless the sides
    // swap, through the strip otherwise; batches of 1, 3, 16 and all rows.
    const uint32_t sides[][2] = {{1, 1}, {33, 17}, {17, 40}, {5, 2}};
    with_and_without_simd([&] {
        for (PixelLayout layout : all_layouts) {
            for (const auto& side : sides) {
                const Grid grid = make_grid(side[0], side[1]);
                const size_t pixel = pixel_layout_bytes(layout);
                for (uint32_t batch_rows : {1u, 3u, SINK_STRIP_ROWS, side[1]}) {
                    for (int orientation = 1; orientation <= 8; ++orientation) {
                        const Grid want = upright_reference(grid, orientation);
                        std::vector<uint8_t> out(static_cast<size_t>(grid.width) * grid.height * 4);
                        RowSink sink;
                        ASSERT_TRUE(row_sink_init(&sink, out.data(), out.size(), grid.width, grid.height,
                                                  orientation, WHITE));
                        for (uint32_t first = 0; first < grid.height; first += batch_rows) {
                            const uint32_t count = std::min(batch_rows, grid.height - first);
                            RowBatch batch;
                            ASSERT_TRUE(row_sink_rows(&sink, layout, first, count, &batch));
                            EXPECT_EQ(batch.in_place, pixel == 4 && orientation <= 4);
                            for (uint32_t i = 0; i < count; ++i)
                                for (uint32_t x = 0; x < grid.width; ++x)
                                    encode(grid.at(x, first + i), layout, x,
                                           batch.first + static_cast<ptrdiff_t>(i) * batch.stride + x * pixel);
                            row_sink_commit(&sink, batch);
                        }
                        row_sink_release(&sink);
                        ASSERT_EQ(wrong_pixels(out.data(), want,
                                               "layout " + std::to_string(layout) + " " +
                                                   std::to_string(grid.width) + "x" + std::to_string(grid.height) +
                                                   " batches of " + std::to_string(batch_rows) + " orientation " +
                                                   std::to_string(orientation)),
                                  0);
                    }
                }
            }
        }
    });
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

TEST(PixelTurn, CompositingIsExactForEveryColourAndAlpha)
{
    // Every colour level under every alpha, in each channel and both
    // straight-alpha layouts, over backdrops that reach both ends of every
    // channel: each byte is (c * a + b * (255 - a) + 127) / 255, vector
    // steps and plain loop alike.
    const uint8_t backdrops[][4] = {{255, 255, 255, 0}, {0, 0, 0, 0}, {100, 150, 200, 0}, {1, 254, 128, 0}};
    const uint32_t width = 256 * 256;
    with_and_without_simd([&] {
        for (PixelLayout layout : {PIXELS_BGRA32, PIXELS_RGBA32}) {
            std::vector<uint8_t> row(width * 4);
            for (uint32_t i = 0; i < width; ++i) {
                const uint8_t c = static_cast<uint8_t>(i), a = static_cast<uint8_t>(i >> 8);
                const uint8_t b = c, g = static_cast<uint8_t>(255 - c), r = static_cast<uint8_t>(c ^ 0x5A);
                const uint8_t px[4] = {layout == PIXELS_BGRA32 ? b : r, g, layout == PIXELS_BGRA32 ? r : b, a};
                memcpy(&row[i * 4], px, 4);
            }
            for (const auto& back : backdrops) {
                std::vector<uint8_t> out(width * 4);
                ASSERT_TRUE(copy_upright_bottom_up(row.data(), static_cast<ptrdiff_t>(row.size()), layout, width, 1,
                                                   1, back, out.data(), out.size()));
                int wrong = 0;
                for (uint32_t i = 0; i < width; ++i) {
                    const uint32_t c = i & 0xFF, a = i >> 8;
                    const uint32_t colour[3] = {c, 255 - c, c ^ 0x5A};  // B, G, R
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t want = (colour[k] * a + back[k] * (255 - a) + 127) / 255;
                        if (out[i * 4 + k] != want && wrong++ < 3)
                            ADD_FAILURE() << "layout " << layout << " c " << c << " a " << a << " channel " << k
                                          << ": " << int(out[i * 4 + k]) << " for " << want;
                    }
                    if (out[i * 4 + 3] != 255 && wrong++ < 3)
                        ADD_FAILURE() << "layout " << layout << " c " << c << " a " << a << ": not opaque";
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    });
}

TEST(PixelTurn, EachLayoutMeansWhatItsDecoderMeans)
{
    // One stored pixel per case, repeated along a row of 37 so that the
    // vector steps see it among opaque neighbours too; BGRA out over grey.
    const uint8_t grey[4] = {100, 100, 100, 0};
    const struct {
        const char* what;
        PixelLayout layout;
        std::vector<uint8_t> stored;
        uint8_t b, g, r;
    } cases[] = {
        {"RGBA half red", PIXELS_RGBA32, {255, 0, 0, 128}, 50, 50, 178},
        {"RGBA transparent", PIXELS_RGBA32, {9, 9, 9, 0}, 100, 100, 100},
        {"BGRA quarter blue", PIXELS_BGRA32, {255, 0, 0, 64}, 139, 75, 75},
        {"BGRX junk alpha", PIXELS_BGRX32, {1, 2, 3, 0}, 1, 2, 3},
        // 16 bits rounded to the nearest 8-bit level, v / 257: 0x8080 is
        // 128 exactly, 0x8100 just under 128.5 (128), 0x8101 just over (129).
        {"RGBA64 rounding", PIXELS_RGBA64, {0x80, 0x80, 0x00, 0x81, 0x01, 0x81, 0xFF, 0xFF}, 129, 128, 128},
        {"RGBA64 alpha rounded first", PIXELS_RGBA64, {0xFF, 0xFF, 0, 0, 0, 0, 0x7F, 0x7F}, 50, 50, 177},
        // Pillow's CMYK to RGB: (100, 50, 200, 30) is (137, 181, 49).
        {"CMYK", PIXELS_CMYK32, {100, 50, 200, 30}, 49, 181, 137},
        {"CMYK nearly black", PIXELS_CMYK32, {10, 20, 30, 250}, 4, 5, 5},
        {"Adobe CMYK", PIXELS_INVERTED_CMYK32, {155, 205, 55, 225}, 49, 181, 137},
    };
    with_and_without_simd([&] {
        for (const auto& c : cases) {
            const uint32_t width = 37;
            const size_t pixel = pixel_layout_bytes(c.layout);
            std::vector<uint8_t> row(width * pixel);
            for (uint32_t x = 0; x < width; ++x)
                memcpy(&row[x * pixel], c.stored.data(), pixel);
            // An opaque neighbour in the middle of a vector step.
            encode(0xFF102030u, c.layout, 0, &row[5 * pixel]);
            std::vector<uint8_t> out(width * 4);
            ASSERT_TRUE(copy_upright_bottom_up(row.data(), static_cast<ptrdiff_t>(row.size()), c.layout, width, 1, 1,
                                               grey, out.data(), out.size()));
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &out[x * 4];
                if (x == 5) {
                    EXPECT_TRUE(p[0] == 0x30 && p[1] == 0x20 && p[2] == 0x10 && p[3] == 255) << c.what;
                    continue;
                }
                EXPECT_EQ(p[0], c.b) << c.what << " at " << x;
                EXPECT_EQ(p[1], c.g) << c.what << " at " << x;
                EXPECT_EQ(p[2], c.r) << c.what << " at " << x;
                EXPECT_EQ(p[3], 255) << c.what << " at " << x;
            }
        }
    });
}

TEST(PixelTurn, SinkRefusesRowsOutsideThePictureAndTooFewPixels)
{
    std::vector<uint8_t> out(5 * 3 * 4);
    RowSink sink;
    EXPECT_FALSE(row_sink_init(&sink, out.data(), out.size() - 1, 5, 3, 1, WHITE));
    EXPECT_FALSE(row_sink_init(&sink, nullptr, out.size(), 5, 3, 1, WHITE));
    EXPECT_FALSE(row_sink_init(&sink, out.data(), out.size(), 0, 3, 1, WHITE));
    EXPECT_FALSE(row_sink_init(&sink, out.data(), out.size(), 0x40000000u, 0x40000000u, 1, WHITE));
    for (int orientation : {1, 6}) {
        ASSERT_TRUE(row_sink_init(&sink, out.data(), out.size(), 5, 3, orientation, WHITE));
        RowBatch batch;
        EXPECT_FALSE(row_sink_rows(&sink, PIXELS_RGB24, 3, 1, &batch));
        EXPECT_FALSE(row_sink_rows(&sink, PIXELS_RGB24, 1, 3, &batch));
        EXPECT_FALSE(row_sink_rows(&sink, PIXELS_RGB24, 0, 0, &batch));
        EXPECT_FALSE(row_sink_rows(&sink, PIXEL_LAYOUTS, 0, 1, &batch));
        EXPECT_FALSE(row_sink_rows(&sink, PIXELS_RGB24, 0xFFFFFFFFu, 2, &batch));
        const uint8_t rows[5 * 4 * 3] = {};
        EXPECT_FALSE(row_sink_put(&sink, PIXELS_BGRA32, 2, 2, rows, 20));
        EXPECT_FALSE(row_sink_put(&sink, PIXELS_BGRA32, 0, 1, rows, 16));
        EXPECT_TRUE(row_sink_put(&sink, PIXELS_BGRA32, 0, 3, rows, 20));
        row_sink_release(&sink);
    }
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
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 20, PIXEL_LAYOUTS, 5, 3, 1, WHITE, out.data(),
                                        out.size()));
    // A 24-bit row of 5 pixels is 15 bytes: a stride of 14 overlaps.
    EXPECT_FALSE(copy_upright_bottom_up(stored.first_row, 14, PIXELS_BGR24, 5, 3, 1, WHITE, out.data(), out.size()));
    EXPECT_TRUE(copy_upright_bottom_up(stored.first_row, 15, PIXELS_BGR24, 5, 3, 1, WHITE, out.data(), out.size()));
}

}  // namespace
