// The row sink's colour step: with a conversion on, every layout, turn and
// way of handing rows over (batches written where they lie, staged
// batches, rows put from the decoder's own buffer) gives what converting
// the stored picture first and turning it afterwards gives, and colour is
// converted before it is composited over the backdrop. The conversion here
// is a stand-in whose result shows a channel taken for another.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "reader/pixels/pixel_turn.h"
#include "tests/native/upright_copy.h"

namespace {

// Stand-ins for a transform: each channel moved by a different rule, so a
// swapped order or a skipped row shows; the fourth byte kept.
uint8_t first_rule(uint8_t v) { return static_cast<uint8_t>(v / 2 + 7); }
uint8_t middle_rule(uint8_t v) { return static_cast<uint8_t>(255 - v); }
uint8_t last_rule(uint8_t v) { return static_cast<uint8_t>(v ^ 0x5A); }

void convert_rgb(void*, uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        row[0] = first_rule(row[0]);
        row[1] = middle_rule(row[1]);
        row[2] = last_rule(row[2]);
    }
}

// C, M, Y, K in, opaque B, G, R out.
void convert_cmyk(void*, uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        const uint8_t c = row[0], m = row[1], y = row[2], k = row[3];
        row[0] = static_cast<uint8_t>(c ^ k);
        row[1] = static_cast<uint8_t>(m + k);
        row[2] = static_cast<uint8_t>(y - k);
        row[3] = 255;
    }
}

struct Stored {
    uint32_t width, height;
    PixelLayout layout;
    std::vector<uint8_t> rows;   // top row first, packed
};

// A picture with every channel and alpha varying, some pixels see-through.
Stored make_stored(PixelLayout layout, uint32_t width, uint32_t height)
{
    Stored s{width, height, layout, {}};
    const size_t pixel = pixel_layout_bytes(layout);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (size_t b = 0; b < pixel; ++b) {
                // The opaque layout promises alpha 255.
                const bool opaque = layout == PIXELS_OPAQUE_BGRA32 && b == 3;
                s.rows.push_back(opaque ? 255 : static_cast<uint8_t>(x * 37 + y * 11 + b * 71 + (b == 3 && x % 3 == 0 ? 128 : 0)));
            }
    return s;
}

// The expected side: the stored picture converted by the rule into
// straight BGRA (or opaque BGRA from CMYK) first, then turned and
// composited by the sink without a conversion.
std::vector<uint8_t> convert_then_turn(const Stored& s, bool red_first, int orientation, const uint8_t backdrop[4])
{
    const size_t pixel = pixel_layout_bytes(s.layout);
    std::vector<uint8_t> converted;
    for (size_t i = 0; i < s.rows.size(); i += pixel) {
        const uint8_t* p = &s.rows[i];
        if (s.layout == PIXELS_CMYK32 || s.layout == PIXELS_INVERTED_CMYK32) {
            uint8_t q[4] = {p[0], p[1], p[2], p[3]};
            convert_cmyk(nullptr, q, 1);
            converted.insert(converted.end(), q, q + 4);
            continue;
        }
        uint16_t wide[4] = {};
        if (s.layout == PIXELS_RGBA64)
            memcpy(wide, p, 8);
        const auto narrow = [&](int c) { return static_cast<uint8_t>((wide[c] + 128u) / 257u); };
        uint8_t r, g, b, a = 255;
        switch (s.layout) {
        case PIXELS_BGR24: case PIXELS_BGRX32: b = p[0], g = p[1], r = p[2]; break;
        case PIXELS_BGRA32: case PIXELS_OPAQUE_BGRA32: b = p[0], g = p[1], r = p[2], a = p[3]; break;
        case PIXELS_RGB24: r = p[0], g = p[1], b = p[2]; break;
        case PIXELS_RGBA32: r = p[0], g = p[1], b = p[2], a = p[3]; break;
        default: r = narrow(0), g = narrow(1), b = narrow(2), a = narrow(3); break;
        }
        // The conversion's first channel is red when it reads red first.
        uint8_t q[4] = {red_first ? r : b, g, red_first ? b : r, a};
        convert_rgb(nullptr, q, 1);
        converted.insert(converted.end(), {red_first ? q[2] : q[0], q[1], red_first ? q[0] : q[2], q[3]});
    }
    uint32_t w = 0, h = 0;
    upright_size(orientation, s.width, s.height, &w, &h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0xEE);
    EXPECT_TRUE(copy_upright_bottom_up(converted.data(), static_cast<ptrdiff_t>(s.width) * 4, PIXELS_BGRA32, s.width,
                                       s.height, orientation, backdrop, out.data(), out.size()));
    return out;
}

enum Handover { BATCHES, PUT };

std::vector<uint8_t> through_sink(const Stored& s, bool red_first, int orientation, const uint8_t backdrop[4],
                                  Handover handover)
{
    uint32_t w = 0, h = 0;
    upright_size(orientation, s.width, s.height, &w, &h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0xEE);
    RowSink sink;
    EXPECT_TRUE(row_sink_init(&sink, out.data(), out.size(), s.width, s.height, orientation, backdrop));
    const bool cmyk = s.layout == PIXELS_CMYK32 || s.layout == PIXELS_INVERTED_CMYK32;
    sink.colour = RowColour{cmyk ? convert_cmyk : convert_rgb, nullptr, red_first};
    const size_t row_bytes = static_cast<size_t>(s.width) * pixel_layout_bytes(s.layout);
    if (handover == PUT) {
        EXPECT_TRUE(row_sink_put(&sink, s.layout, 0, s.height, s.rows.data(), static_cast<ptrdiff_t>(row_bytes)));
    } else {
        for (uint32_t first = 0; first < s.height;) {
            // Batches of a few rows, the last one shorter.
            const uint32_t count = std::min(5u, s.height - first);
            RowBatch batch;
            EXPECT_TRUE(row_sink_rows(&sink, s.layout, first, count, &batch));
            for (uint32_t i = 0; i < count; ++i)
                memcpy(batch.first + static_cast<ptrdiff_t>(i) * batch.stride, &s.rows[(first + i) * row_bytes],
                       row_bytes);
            EXPECT_TRUE(row_sink_commit(&sink, batch));
            first += count;
        }
    }
    row_sink_release(&sink);
    return out;
}

TEST(RowColour, ConvertedBeforeCompositingInEveryLayoutTurnAndHandover)
{
    const uint8_t backdrop[4] = {255, 255, 255, 255};
    const PixelLayout layouts[] = {PIXELS_BGR24,  PIXELS_BGRX32, PIXELS_BGRA32,        PIXELS_OPAQUE_BGRA32,
                                   PIXELS_RGB24,  PIXELS_RGBA32, PIXELS_RGBA64,        PIXELS_CMYK32,
                                   PIXELS_INVERTED_CMYK32};
    for (PixelLayout layout : layouts)
        for (bool red_first : {false, true})
            for (int orientation : {1, 2, 3, 6})
                for (Handover handover : {BATCHES, PUT}) {
                    const bool cmyk = layout == PIXELS_CMYK32 || layout == PIXELS_INVERTED_CMYK32;
                    if (cmyk && red_first)
                        continue;   // CMYK is converted into B, G, R
                    SCOPED_TRACE(testing::Message() << "layout " << layout << (red_first ? " RGB" : " BGR")
                                                    << " orientation " << orientation
                                                    << (handover == PUT ? " put" : " batches"));
                    const Stored s = make_stored(layout, 37, 21);
                    EXPECT_EQ(through_sink(s, red_first, orientation, backdrop, handover),
                              convert_then_turn(s, red_first, orientation, backdrop));
                }
}

TEST(RowColour, StripsToConvertAreStagedOffThe32ByteBoundaryThatGoesPastTheCache)
{
    // libjpeg-turbo writes rows that start on a 32-byte boundary with
    // non-temporal stores; the conversion must find its rows in the cache.
    const uint8_t backdrop[4] = {255, 255, 255, 255};
    for (uint32_t width : {1u, 8u, 37u, 4000u}) {
        std::vector<uint8_t> out(static_cast<size_t>(width) * 16 * 4);
        RowSink sink;
        ASSERT_TRUE(row_sink_init(&sink, out.data(), out.size(), width, 16, 1, backdrop));
        sink.colour = RowColour{convert_rgb, nullptr, false};
        for (uint32_t first : {0u, 5u}) {
            RowBatch batch;
            ASSERT_TRUE(row_sink_rows(&sink, PIXELS_BGRX32, first, 16 - first, &batch));
            EXPECT_FALSE(batch.in_place) << width;
            for (uint32_t i = 0; i < batch.count; ++i)
                EXPECT_EQ(reinterpret_cast<uintptr_t>(batch.first + static_cast<ptrdiff_t>(i) * batch.stride) % 32, 16u)
                    << width << " row " << i;
        }
        row_sink_release(&sink);
    }
    // A whole picture in one batch (WebP's) would not stay in the cache: it
    // is decoded and converted where it lies, not copied.
    std::vector<uint8_t> out(64 * (SINK_STRIP_ROWS + 1) * 4);
    RowSink sink;
    ASSERT_TRUE(row_sink_init(&sink, out.data(), out.size(), 64, SINK_STRIP_ROWS + 1, 1, backdrop));
    sink.colour = RowColour{convert_rgb, nullptr, false};
    RowBatch batch;
    ASSERT_TRUE(row_sink_rows(&sink, PIXELS_BGRA32, 0, SINK_STRIP_ROWS + 1, &batch));
    EXPECT_TRUE(batch.in_place);
    row_sink_release(&sink);
}

}  // namespace
