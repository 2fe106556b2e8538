// What the encoders' interfaces cannot reach: what the PNG writer's
// choice between its two deflates takes for a cut, its match lengths as deflate
// codes them, and the JPEG destination's clean failure when its buffer is
// ever too small. Built as its own program around the encoders' sources.
#include "writer/encode/jpeg_encoder.cpp"
#include "writer/encode/png_encoder.cpp"
#include "writer/encode/png_export.cpp"
#include "writer/deflate/png_fast_deflate_kernel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"

namespace {

// What counts as a cut between probes, each limit on its boundary.
TEST(PngChoice, ACutIsWhereTheSampleMovesPastItsLimits)
{
    const PngSignature at_probe = {100000, 300, 300};
    EXPECT_FALSE(content_changed(at_probe, at_probe));
    EXPECT_FALSE(content_changed({125000, 300, 300}, at_probe)) << "a quarter more";
    EXPECT_TRUE(content_changed({125001, 300, 300}, at_probe));
    EXPECT_FALSE(content_changed({80000, 300, 300}, at_probe)) << "a fifth less";
    EXPECT_TRUE(content_changed({79999, 300, 300}, at_probe));
    EXPECT_FALSE(content_changed({100000, 400, 200}, at_probe)) << "runs and repeats 10 % of the bytes apart";
    EXPECT_TRUE(content_changed({100000, 401, 300}, at_probe));
    EXPECT_TRUE(content_changed({100000, 300, 199}, at_probe));
}

// RFC 1951 3.2.5's table at each of its edges.
TEST(PngDeflateLengths, SymbolsAndExtraBitsAsTheRfc)
{
    const struct {
        size_t length;
        unsigned symbol, extra_bits, extra;
    } rows[] = {{3, 257, 0, 0},    {10, 264, 0, 0},   {11, 265, 1, 0},  {12, 265, 1, 1},   {18, 268, 1, 1},
                {19, 269, 2, 0},   {34, 272, 2, 3},   {35, 273, 3, 0},  {66, 276, 3, 7},   {67, 277, 4, 0},
                {130, 280, 4, 15}, {131, 281, 5, 0},  {227, 284, 5, 0}, {257, 284, 5, 30}, {258, 285, 0, 0}};
    for (const auto& r : rows) {
        const LengthCode c = length_code(r.length);
        EXPECT_EQ(c.symbol, r.symbol) << r.length;
        EXPECT_EQ(c.extra_bits, r.extra_bits) << r.length;
        EXPECT_EQ(c.extra, r.extra) << r.length;
    }
    // A run becomes lengths of 3..258 that add up to it.
    for (size_t run = 3; run < 1200; ++run) {
        size_t sum = 0;
        bool in_range = true;
        split_run(run, [&](size_t piece) {
            sum += piece;
            in_range = in_range && piece >= MATCH_MIN && piece <= MATCH_MAX;
        });
        EXPECT_TRUE(in_range && sum == run) << run;
    }
}

TEST(JpegDestination, ABufferTooSmallFailsTheFrameAndNotTheEncoder)
{
    const int w = 64, h = 64;
    const auto rows = host_frame(w, h, Fill::random, 0, 9);
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> out(jpeg_file_bound(g, 90));
    JpegEncoder* e = jpeg_encoder_create(g, 90, out.data(), out.size(), nullptr);
    ASSERT_NE(e, nullptr);
    const size_t size = jpeg_encode(e, rows.data(), nullptr);
    ASSERT_NE(size, 0u);
    const std::vector<uint8_t> good(out.begin(), out.begin() + size);
    for (size_t small : {size_t(1), size_t(300), good.size() - 1}) {
        e->capacity = small;
        Status status = {};
        EXPECT_EQ(jpeg_encode(e, rows.data(), &status), 0u) << small;
        EXPECT_EQ(status.reason, REASON_LIBRARY) << small;
        EXPECT_EQ(std::string(status.detail).rfind("libjpeg: ", 0), 0u) << status.detail;
    }
    e->capacity = out.size();
    Status status = {};
    ASSERT_EQ(jpeg_encode(e, rows.data(), &status), size);
    EXPECT_EQ(status.reason, REASON_OK);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), good);
    jpeg_encoder_free(e);
}

} // namespace
