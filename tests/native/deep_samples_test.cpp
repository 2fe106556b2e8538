// Deep samples rounded to 8 bits and premultiplied colour made straight,
// against the arithmetic written out.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "reader/pixels/deep_samples.h"

namespace {

TEST(DeepSamples, EveryValueOfEveryDepthRoundsToTheNearestLevel)
{
    for (int bits : {9, 10, 12, 16}) {
        const uint32_t top = (1u << bits) - 1;
        std::vector<uint8_t> levels(size_t{1} << bits);
        deep_sample_levels(levels.data(), bits);
        std::vector<uint8_t> words;
        for (uint32_t value = 0; value <= top; ++value) {
            words.push_back(static_cast<uint8_t>(value));
            words.push_back(static_cast<uint8_t>(value >> 8));
        }
        // Values past the range (damage) are taken as its top.
        words.push_back(0xFF);
        words.push_back(0xFF);
        std::vector<uint8_t> out(top + 2);
        narrow_deep_samples(words.data(), out.data(), out.size(), levels.data(), bits);
        for (uint32_t value = 0; value <= top; ++value)
            ASSERT_EQ(out[value], static_cast<int>(floor(value * 255.0 / top + 0.5))) << bits << " bits, " << value;
        EXPECT_EQ(out[top + 1], 255) << bits << " bits";
    }
}

TEST(DeepSamples, PremultipliedColourBecomesStraight)
{
    const struct {
        uint8_t in[4], out[4];
    } cases[] = {
        {{128, 64, 0, 128}, {255, 128, 0, 128}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},    // opaque: as it is
        {{9, 9, 9, 0}, {0, 0, 0, 0}},               // clear: no colour
        {{200, 1, 0, 100}, {255, 3, 0, 100}},       // colour above alpha (damage): cut at 255
    };
    for (const auto& c : cases) {
        uint8_t row[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        unpremultiply_rgba(row, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(row[k], c.out[k]) << int(c.in[0]) << "," << int(c.in[3]) << " channel " << k;
    }
}

}  // namespace
