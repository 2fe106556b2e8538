#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"
#include "tests/native/png_decode.h"
#include "writer/encode/png_encoder.h"

namespace {

struct Compressor {
    libdeflate_compressor* c = png_compressor_create();
    ~Compressor() { png_compressor_free(c); }
};

// Encodes with buffers of exactly the advertised sizes, so the sanitizer
// catches any write past them; libdeflate's way, or the own deflate's.
std::vector<uint8_t> encode(libdeflate_compressor* c, const std::vector<uint8_t>& rows, int width, int height,
                            PngDeflate way = PngDeflate::library)
{
    const FrameGeometry g = geometry_of(width, height);
    std::vector<uint8_t> filtered(png_filtered_size(g));
    std::vector<uint8_t> out(png_file_bound(g));
    const size_t n = png_encode_with(way, c, rows.data(), g, filtered.data(), out.data(),
                                     out.size());
    out.resize(n);
    return out;
}

TEST(PngEncoder, RoundTripsExactlyThroughAnIndependentDecoder)
{
    Compressor c;
    ASSERT_NE(c.c, nullptr);
    const int widths[] = {1, 2, 3, 5, 641, 1919};
    const int heights[] = {1, 3, 7};
    const Fill fills[] = {Fill::random, Fill::black, Fill::white, Fill::gradient};
    for (int w : widths)
        for (int h : heights)
            for (Fill fill : fills)
                for (PngDeflate way : {PngDeflate::own, PngDeflate::library}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " fill " + std::to_string(int(fill)) +
                             " way " + std::to_string(int(way)));
                const auto rows = host_frame(w, h, fill, 0xCD, w * 31 + h);
                const auto file = encode(c.c, rows, w, h, way);
                ASSERT_FALSE(file.empty());
                png_test::Decoded d;
                ASSERT_EQ(png_test::decode(file.data(), file.size(), &d), "");
                EXPECT_EQ(d.width, uint32_t(w));
                EXPECT_EQ(d.height, uint32_t(h));
                EXPECT_EQ(d.chunk_types.front(), "IHDR");
                EXPECT_EQ(d.chunk_types.back(), "IEND");
                for (size_t i = 1; i + 1 < d.chunk_types.size(); ++i)
                    EXPECT_EQ(d.chunk_types[i], "IDAT");
                ASSERT_EQ(d.rows, without_padding(rows, w, h)) << "pixels differ";
            }
}

// The bottom host row is the top of the picture, and bytes are B, G, R.
TEST(PngEncoder, TopRowAndChannelOrder)
{
    Compressor c;
    const int w = 2, h = 2;
    std::vector<uint8_t> rows(host_stride(w) * h, 0);
    // Host row 1 (the top): pixel 0 pure red, pixel 1 pure blue.
    uint8_t* top = rows.data() + host_stride(w);
    top[2] = 255;
    top[3] = 255;
    const auto file = encode(c.c, rows, w, h);
    png_test::Decoded d;
    ASSERT_EQ(png_test::decode(file.data(), file.size(), &d), "");
    ASSERT_EQ(d.rows, rows);
    // Inflate once more to read the first scanline's RGB directly.
    const uint8_t* idat = file.data() + 33;
    std::vector<uint8_t> raw(2 * (1 + 3 * w));
    size_t got = 0;
    libdeflate_decompressor* dec = libdeflate_alloc_decompressor();
    ASSERT_EQ(libdeflate_zlib_decompress(dec, idat + 8, png_test::be32(idat), raw.data(), raw.size(), &got),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(dec);
    ASSERT_EQ(raw[0], 0) << "the top scanline has nothing above it";
    const std::vector<uint8_t> first(raw.begin() + 1, raw.begin() + 7);
    EXPECT_EQ(first, (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

TEST(PngEncoder, PaddingNeverChangesTheFile)
{
    Compressor c;
    for (int w : {1, 2, 3, 5, 641}) {
        const auto a = encode(c.c, host_frame(w, 5, Fill::random, 0x00, 7), w, 5);
        const auto b = encode(c.c, host_frame(w, 5, Fill::random, 0xFF, 7), w, 5);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b) << "width " << w;
    }
}

TEST(PngEncoder, SizesAndRefusals)
{
    EXPECT_EQ(png_scanlines_size(geometry_of(1920, 1080)), size_t(1080) * (1 + 3 * 1920));
    EXPECT_EQ(png_filtered_size(geometry_of(1920, 1080)), size_t(1080) * (1 + 3 * 1920));
    EXPECT_GE(png_file_bound(geometry_of(1920, 1080)), png_filtered_size(geometry_of(1920, 1080)) + 57);
    EXPECT_EQ(png_scanlines_size(geometry_of(1, 1)), 4u);
    // A small frame's scratch is the own deflate's buffer, a piece and more.
    EXPECT_GT(png_filtered_size(geometry_of(1, 1)), DEFLATE_PIECE_TARGET);
    // A frame that fits whose scanlines (a filter byte more a row) do not.
    const FrameGeometry wide = geometry_of(4, 178956970);
    ASSERT_EQ(wide.frame_bytes, size_t(2147483640));
    EXPECT_EQ(png_filtered_size(wide), 0u);
    EXPECT_EQ(png_file_bound(wide), 0u);
    // Near the frame limit the scratch fits but the file's IDAT would not fit a chunk.
    EXPECT_NE(png_filtered_size(geometry_of(1, 536870911)), 0u);
    EXPECT_EQ(png_file_bound(geometry_of(1, 536870911)), 0u);
}

// Output too small: failure, never a write past out_capacity (exact-size buffers).
TEST(PngEncoder, FailsCleanlyWhenTheOutputIsTooSmall)
{
    Compressor c;
    const int w = 33, h = 9;
    const auto rows = host_frame(w, h, Fill::random, 0x11, 3);
    const size_t whole = encode(c.c, rows, w, h).size();
    ASSERT_GT(whole, 57u);
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> filtered(png_filtered_size(g));
    const PngDeflate library = PngDeflate::library;
    for (size_t capacity : {size_t(0), size_t(10), size_t(57), whole - 1}) {
        std::vector<uint8_t> out(capacity);
        EXPECT_EQ(png_encode_with(library, c.c, rows.data(), g, filtered.data(), out.data(),
                                  out.size()),
                  0u)
            << capacity;
    }
    std::vector<uint8_t> out(png_file_bound(g));
    EXPECT_EQ(png_encode_with(library, c.c, rows.data(), g, filtered.data(), out.data(),
                              out.size()),
              whole);
    EXPECT_EQ(png_encode_with(library, nullptr, rows.data(), g, filtered.data(), out.data(),
                              out.size()),
              0u);
}

// One compressor serves a whole export: frames after the first are as good as the first.
TEST(PngEncoder, OneCompressorForManyFrames)
{
    Compressor c;
    const auto a = host_frame(64, 48, Fill::random, 0, 1);
    const auto b = host_frame(64, 48, Fill::gradient, 0, 2);
    const auto first = encode(c.c, a, 64, 48);
    encode(c.c, b, 64, 48);
    EXPECT_EQ(encode(c.c, a, 64, 48), first);
}

} // namespace
