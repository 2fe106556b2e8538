// What the encoders' interfaces cannot reach: the PNG writer's choice
// between its two deflates at its thresholds, and the JPEG destination's
// clean failure when its buffer is ever too small. Built as its own
// program around the encoders' sources.
#include "writer/jpeg_encoder.cpp"
#include "writer/png_encoder.cpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"

namespace {

// The choice's two thresholds, each on its boundary.
// The choice's thresholds, each on its boundary.
TEST(PngChoice, ThresholdsOfTheSample)
{
    DeflateSample sample = {};
    sample.rows_per_sampled_row = 16;
    sample.sampled_bytes = 2048;
    sample.literal_pixels = 1000;
    EXPECT_FALSE(library_suits(sample)) << "no runs, no repeats, 32 KiB of scanlines";
    sample.sampled_bytes = 2047;
    EXPECT_TRUE(library_suits(sample)) << "under 32 KiB";
    sample.sampled_bytes = 20000;
    sample.run_bytes = 17000;
    EXPECT_FALSE(library_suits(sample)) << "runs at 85 %";
    sample.run_bytes = 17001;
    EXPECT_TRUE(library_suits(sample)) << "runs over 85 %";
    sample.run_bytes = 0;
    sample.repeated_pixels = 15;
    EXPECT_FALSE(library_suits(sample)) << "repeats at 1.5 %";
    sample.repeated_pixels = 16;
    EXPECT_TRUE(library_suits(sample)) << "repeats over 1.5 %";
}

TEST(JpegDestination, ABufferTooSmallFailsTheFrameAndNotTheEncoder)
{
    const int w = 64, h = 64;
    const auto rows = host_frame(w, h, Fill::random, 0, 9);
    JpegEncoder* e = jpeg_encoder_create(w, h, 90);
    ASSERT_NE(e, nullptr);
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(jpeg_encode(e, rows.data(), &data, &size));
    const std::vector<uint8_t> good(data, data + size);
    const size_t capacity = e->capacity;
    for (size_t small : {size_t(1), size_t(300), good.size() - 1}) {
        e->capacity = small;
        EXPECT_FALSE(jpeg_encode(e, rows.data(), &data, &size)) << small;
    }
    e->capacity = capacity;
    ASSERT_TRUE(jpeg_encode(e, rows.data(), &data, &size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), good);
    jpeg_encoder_free(e);
}

} // namespace
