// The row sink compiled for 32 bits, as the module runs it: sizes that fit
// a 64-bit size_t and wrap a 32-bit one are refused, never allocated short.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <memory>

#include "reader/pixels/pixel_turn.h"

namespace {

static_assert(sizeof(size_t) == 4, "the module's own size_t");

void leave_colour(void*, uint8_t*, uint32_t) {}

struct FreeBlock {
    void operator()(void* block) const { free(block); }
};

TEST(RowSink32, AColourStripWiderThanASizeTCountsIsRefused)
{
    // One row of 2^26 pixels: 256 MiB of the handle's own, but a strip of
    // 16 such rows in 4 bytes a pixel is 2^32 bytes, 0 in a 32-bit size_t.
    const uint32_t width = 1u << 26;
    const size_t pixels_size = static_cast<size_t>(width) * 4;
    const std::unique_ptr<uint8_t, FreeBlock> pixels(static_cast<uint8_t*>(malloc(pixels_size)));
    const std::unique_ptr<uint8_t, FreeBlock> rows(static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * 3)));
    ASSERT_TRUE(pixels && rows) << "the test's own memory";
    pixels.get()[0] = 0x5A;
    pixels.get()[pixels_size - 1] = 0xA5;
    static const uint8_t white[4] = {255, 255, 255, 255};
    RowSink sink;
    ASSERT_TRUE(row_sink_init(&sink, pixels.get(), pixels_size, width, 1, 1, white));
    sink.colour = RowColour{leave_colour, nullptr, false};
    EXPECT_FALSE(row_sink_put(&sink, PIXELS_BGR24, 0, 1, rows.get(), static_cast<ptrdiff_t>(width) * 3));
    EXPECT_EQ(sink.colour_strip, nullptr);
    EXPECT_EQ(pixels.get()[0], 0x5A);
    EXPECT_EQ(pixels.get()[pixels_size - 1], 0xA5);
    row_sink_release(&sink);
}

}  // namespace
