/*
 * Dithers host rows onto a fixed grid of colours, keeping no state between calls. The table and
 * the indices agree only while both functions number a colour as (r * GREEN_LEVELS + g) *
 * BLUE_LEVELS + b.
 */
#include "writer/encode/gif_palette.h"

namespace {

constexpr int RED_LEVELS = 6;
constexpr int GREEN_LEVELS = 7;
constexpr int BLUE_LEVELS = 6;

// 4x4 Bayer thresholds spread over 0..255: flat areas between two palette
// levels come out as an even mix of both, not as bands.
constexpr uint8_t THRESHOLD[4][4] = {
    {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88},
};

// Scales 0..255 to 0..levels - 1, the threshold deciding which way a value between two levels
// goes. With 6 levels, 128 scales to 640: thresholds of 125 and up give 3, the others 2, half the
// matrix each. The largest threshold, 248, is under 255, so 0 stays at level 0 and 255 at the top
// level.
int level(int value, int levels, int threshold)
{
    return (value * (levels - 1) + threshold) / 255;
}

}  // namespace

void gif_palette_colours(uint32_t colours[GIF_PALETTE_SIZE])
{
    for (int r = 0; r < RED_LEVELS; ++r)
        for (int g = 0; g < GREEN_LEVELS; ++g)
            for (int b = 0; b < BLUE_LEVELS; ++b) {
                const uint32_t red = static_cast<uint32_t>(r * 255 / (RED_LEVELS - 1));
                const uint32_t green = static_cast<uint32_t>(g * 255 / (GREEN_LEVELS - 1));
                const uint32_t blue = static_cast<uint32_t>(b * 255 / (BLUE_LEVELS - 1));
                colours[(r * GREEN_LEVELS + g) * BLUE_LEVELS + b] = 0xFF000000u | red << 16 | green << 8 | blue;
            }
}

void gif_palette_map(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* out, size_t out_stride)
{
    const int32_t height = geometry.height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + static_cast<size_t>(height - 1 - y) * geometry.stride;  // bottom-up
        uint8_t* index = out + static_cast<size_t>(y) * out_stride;
        for (int32_t x = 0; x < geometry.width; ++x, in += 3) {
            const int t = THRESHOLD[y & 3][x & 3];
            const int r = level(in[2], RED_LEVELS, t);
            const int g = level(in[1], GREEN_LEVELS, t);
            const int b = level(in[0], BLUE_LEVELS, t);
            index[x] = static_cast<uint8_t>((r * GREEN_LEVELS + g) * BLUE_LEVELS + b);
        }
    }
}
