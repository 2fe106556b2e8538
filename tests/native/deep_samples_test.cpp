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
        // One plane counting up, one counting down, one of words past the
        // range (damage), which are taken as its top.
        std::vector<uint8_t> up, down, past;
        for (uint32_t value = 0; value <= top; ++value) {
            const uint32_t words[3] = {value, top - value, bits < 16 ? top + 1 + value % (0xFFFF - top) : value};
            std::vector<uint8_t>* planes[3] = {&up, &down, &past};
            for (int c = 0; c < 3; ++c) {
                planes[c]->push_back(static_cast<uint8_t>(words[c]));
                planes[c]->push_back(static_cast<uint8_t>(words[c] >> 8));
            }
        }
        const uint8_t* planes[3] = {up.data(), down.data(), bits < 16 ? past.data() : up.data()};
        std::vector<uint8_t> out(3 * (top + 1));
        narrow_deep_planes(planes, 3, top + 1, out.data(), levels.data(), bits);
        for (uint32_t value = 0; value <= top; ++value) {
            const auto level = [&](uint32_t v) { return static_cast<int>(floor(v * 255.0 / top + 0.5)); };
            ASSERT_EQ(out[3 * value], level(value)) << bits << " bits, " << value;
            ASSERT_EQ(out[3 * value + 1], level(top - value)) << bits << " bits, " << value;
            if (bits < 16)
                ASSERT_EQ(out[3 * value + 2], 255) << bits << " bits, " << value;
        }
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
