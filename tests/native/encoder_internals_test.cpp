// What the encoders' interfaces cannot reach: every SIMD clone of the PNG
// filter pass against the plain one, and the JPEG destination's clean
// failure when its buffer is ever too small. Built as its own program
// around the encoders' sources.
#include "writer/jpeg_encoder.cpp"
#include "writer/png_encoder.cpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"
#include "tests/native/png_decode.h"

namespace {

TEST(PngFilterPasses, EveryCloneEqualsThePlainPass)
{
    // Stays empty where PNG_X86 is not defined, and the assertion below then fails the test
    // instead of letting it pass with nothing compared.
    std::vector<FilterPass> clones;
#ifdef PNG_X86
    clones.push_back(filter_sse2);
#endif
    ASSERT_FALSE(clones.empty()) << "no SIMD clone on this machine's architecture";
    // The widths vary the row tail: 16 pixels are 48 bytes, a whole number of 16-byte vectors with
    // no row padding, while 5 pixels are 15 bytes, one short of a vector. With a height of 1, no
    // row has another above it to predict from.
    for (uint8_t filter : {FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_PAETH})
        for (int w : {1, 2, 3, 5, 6, 16, 641, 1919})
            for (int h : {1, 2, 5}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + " " + std::to_string(w) + "x" + std::to_string(h));
                const auto rows = host_frame(w, h, Fill::random, 0x3C, w + h);
                const FrameGeometry g = geometry_of(w, h);
                const size_t size = png_filtered_size(g);
                std::vector<uint8_t> plain(size), clone(size);
                filter_plain(filter, rows.data(), w, h, host_stride(w), plain.data());
                for (FilterPass pass : clones) {
                    pass(filter, rows.data(), w, h, host_stride(w), clone.data());
                    ASSERT_EQ(clone, plain);
                }
                // And each filter decodes back to the frame.
                libdeflate_compressor* c = png_compressor_create();
                std::vector<uint8_t> out(png_file_bound(g));
                // Wrapping the plain output is enough, since each clone has just been found equal
                // to it.
                const size_t n = png_wrap(c, g, plain.data(), size, out.data(), out.size());
                // Freed before the assertions, because a failing ASSERT returns from the test at
                // once.
                png_compressor_free(c);
                png_test::Decoded d;
                ASSERT_EQ(png_test::decode(out.data(), n, &d), "");
                ASSERT_EQ(d.rows, without_padding(rows, w, h));
            }
}

TEST(JpegDestination, ABufferTooSmallFailsTheFrameAndNotTheEncoder)
{
    const int w = 64, h = 64;
    const auto rows = host_frame(w, h, Fill::random, 0, 9);
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> out(jpeg_file_bound(g, 90));
    JpegEncoder* e = jpeg_encoder_create(g, 90, out.data(), out.size());
    ASSERT_NE(e, nullptr);
    const size_t size = jpeg_encode(e, rows.data());
    ASSERT_NE(size, 0u);
    // A copy, because later encodes write into the same buffer.
    const std::vector<uint8_t> good(out.begin(), out.begin() + size);
    // The last size leaves out just the final byte of the file.
    for (size_t small : {size_t(1), size_t(300), good.size() - 1}) {
        // Only the limit the encoder sees shrinks; the vector keeps its full size.
        e->capacity = small;
        EXPECT_EQ(jpeg_encode(e, rows.data()), 0u) << small;
    }
    // The same encoder must now repeat its first output byte for byte, so a failed frame may leave
    // no state behind.
    e->capacity = out.size();
    ASSERT_EQ(jpeg_encode(e, rows.data()), size);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), good);
    jpeg_encoder_free(e);
}

} // namespace
