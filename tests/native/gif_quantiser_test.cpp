// The GIF palette fit and mapping: frames of few colours come back exact,
// every palette colour is a mean of the frame's own pixels, the diffusion
// keeps a gradient's mean, and photo- and screen-like frames lose far less
// than the fixed 6 x 7 x 6 palette the writer used before.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/frame_kinds.h"
#include "tests/native/host_frame.h"
#include "writer/encode/gif_quantiser.h"

namespace {

struct Mapped {
    GifPalette palette;
    std::vector<uint8_t> indices;   // top-down
};

Mapped quantise(const std::vector<uint8_t>& rows, int width, int height)
{
    const FrameGeometry g = geometry_of(width, height);
    auto q = std::make_unique<GifQuantiser>();
    std::vector<int32_t> errors(gif_error_rows_bytes(width) / sizeof(int32_t));
    Mapped m;
    m.indices.assign(static_cast<size_t>(width) * height, 0xEE);
    gif_fit_palette(rows.data(), g, q.get(), &m.palette);
    gif_map_frame(rows.data(), g, m.palette, q.get(), errors.data(), m.indices.data());
    return m;
}

// The host pixel (x, y) of the picture's top-down coordinates, as R, G, B.
const uint8_t* host_pixel(const std::vector<uint8_t>& rows, int width, int height, int x, int y)
{
    return rows.data() + static_cast<size_t>(height - 1 - y) * host_stride(width) + static_cast<size_t>(x) * 3;
}

double psnr(const std::vector<uint8_t>& rows, int width, int height, const Mapped& m)
{
    double squared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = host_pixel(rows, width, height, x, y);
            const uint8_t* c = m.palette.rgb[m.indices[static_cast<size_t>(y) * width + x]];
            for (int k = 0; k < 3; ++k) {
                const double d = static_cast<double>(p[2 - k]) - c[k];
                squared += d * d;
            }
        }
    const double mse = squared / (3.0 * width * height);
    return mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
}

// The writer's earlier GIF: 6 x 7 x 6 levels under a 4 x 4 ordered dither.
double fixed_palette_psnr(const std::vector<uint8_t>& rows, int width, int height)
{
    static const int threshold[4][4] = {{8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};
    const int levels[3] = {6, 7, 6};
    double squared = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = host_pixel(rows, width, height, x, y);
            for (int k = 0; k < 3; ++k) {
                const int v = p[2 - k], n = levels[k];
                const int level = (v * (n - 1) + threshold[y & 3][x & 3]) / 255;
                const double d = v - level * 255 / (n - 1);
                squared += d * d;
            }
        }
    return 10 * log10(255.0 * 255.0 / (squared / (3.0 * width * height)));
}

TEST(GifQuantiser, FewColoursComeBackExactly)
{
    // Up to 256 colours, each in a 5-bit cell of its own, in stripes and
    // noise; and a frame of one colour.
    for (const int colours : {1, 2, 17, 255, 256}) {
        SCOPED_TRACE(colours);
        const int width = 97, height = 61;
        std::vector<uint8_t> rows(host_stride(width) * height, 0xA7);
        uint32_t state = 7;
        auto colour = [](int i, int k) {
            const int cell = k == 0 ? (i & 31) : k == 1 ? (i >> 5) * 4 : (i * 7) & 31;
            return static_cast<uint8_t>(cell * 8 + 3 + k);
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                const int i = (x < width / 2 ? x + y * width : static_cast<int>(state >> 8)) % colours;
                uint8_t* p = rows.data() + static_cast<size_t>(y) * host_stride(width) + static_cast<size_t>(x) * 3;
                for (int k = 0; k < 3; ++k)
                    p[2 - k] = colour(i, k);
            }
        const Mapped m = quantise(rows, width, height);
        EXPECT_LE(m.palette.count, 256);
        EXPECT_EQ(psnr(rows, width, height, m), 99) << "every pixel its own colour";
    }
}

TEST(GifQuantiser, PaletteIsOfTheFramesColoursAndIndicesWithinIt)
{
    for (const Kind kind : {Kind::photo, Kind::cartoon, Kind::screen, Kind::noise}) {
        SCOPED_TRACE(kind_name(kind));
        const int width = 320, height = 181;
        const std::vector<uint8_t> rows = frame_of(kind, width, height);
        uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) {
                    const uint8_t v = host_pixel(rows, width, height, x, y)[2 - k];
                    lo[k] = v < lo[k] ? v : lo[k];
                    hi[k] = v > hi[k] ? v : hi[k];
                }
        const Mapped m = quantise(rows, width, height);
        ASSERT_GE(m.palette.count, 1);
        ASSERT_LE(m.palette.count, 256);
        for (int i = 0; i < m.palette.count; ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(m.palette.rgb[i][k], lo[k]);
                EXPECT_LE(m.palette.rgb[i][k], hi[k]);
            }
        for (uint8_t index : m.indices)
            ASSERT_LT(index, m.palette.count);
    }
}

// Error diffusion moves error, it does not make it: a smooth gradient's
// mean stays within half a level in every channel.
TEST(GifQuantiser, DiffusionKeepsTheMean)
{
    const int width = 1920, height = 64;
    const std::vector<uint8_t> rows = host_frame(width, height, Fill::gradient, 0x5A);
    const Mapped m = quantise(rows, width, height);
    for (int k = 0; k < 3; ++k) {
        double want = 0, got = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                want += host_pixel(rows, width, height, x, y)[2 - k];
                got += m.palette.rgb[m.indices[static_cast<size_t>(y) * width + x]][k];
            }
        EXPECT_NEAR(got / (width * height), want / (width * height), 0.5) << "channel " << k;
    }
}

// The bound the writer is held to on photo- and video-like frames: at
// least 3 dB above the fixed palette.
TEST(GifQuantiser, ThreeDecibelsAboveTheFixedPalette)
{
    for (const Kind kind : {Kind::photo, Kind::cartoon, Kind::screen}) {
        SCOPED_TRACE(kind_name(kind));
        const int width = 640, height = 360;
        const std::vector<uint8_t> rows = frame_of(kind, width, height);
        const double ours = psnr(rows, width, height, quantise(rows, width, height));
        const double fixed = fixed_palette_psnr(rows, width, height);
        printf("%s: fitted %.2f dB, fixed %.2f dB\n", kind_name(kind), ours, fixed);
        EXPECT_GE(ours, fixed + 3.0);
    }
}

// Sizes the sampling steps over: a row, a column, one pixel, a frame just
// over the sample count.
TEST(GifQuantiser, AwkwardSizes)
{
    const int sizes[][2] = {{1, 1}, {1, 3000}, {3000, 1}, {513, 513}, {7, 5}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const std::vector<uint8_t> rows = host_frame(s[0], s[1], Fill::random, 0xC3);
        const Mapped m = quantise(rows, s[0], s[1]);
        for (uint8_t index : m.indices)
            ASSERT_LT(index, m.palette.count);
    }
    EXPECT_EQ(gif_error_rows_bytes(0), 0u);
    EXPECT_EQ(gif_error_rows_bytes(INT32_MAX), 0u);
    EXPECT_EQ(gif_error_rows_bytes(1920), 2u * 1922 * 3 * 4);
}

}  // namespace
