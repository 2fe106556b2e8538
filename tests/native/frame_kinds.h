// Test frames for the PNG writer's two deflates, as host rows (BGR, bottom
// row first, rows padded to 4 bytes with `pad`): the contents that take a
// deflate to its edges (one byte value everywhere, noise with every byte
// value, residuals skewed enough to need a code longer than 15 bits) and
// small photo-, cartoon- and screen-like pictures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/native/host_frame.h"

enum class Kind { zero, ones, one_colour, two_colours, noise, skewed, one_value, photo, cartoon, screen, count };

inline const char* kind_name(Kind kind)
{
    static const char* const names[] = {"zero", "ones", "one_colour", "two_colours", "noise", "skewed",
                                        "one_value", "photo", "cartoon", "screen"};
    return names[static_cast<int>(kind)];
}

struct FrameRandom {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

// The picture top-down in RGB, width * 3 bytes a row.
inline std::vector<uint8_t> picture_of(Kind kind, int width, int height, uint32_t seed)
{
    const size_t n = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rgb(n * height);
    FrameRandom random = {seed * 2654435761u + 7};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgb.data() + y * n;
        const uint8_t* above = y ? row - n : nullptr;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * 3 + c;
                uint8_t v = 0;
                switch (kind) {
                case Kind::zero: v = 0; break;
                case Kind::ones: v = 0xFF; break;
                case Kind::one_colour: v = static_cast<uint8_t>(c == 0 ? 200 : c == 1 ? 120 : 30); break;
                case Kind::two_colours: v = (x + y) % 2 ? static_cast<uint8_t>(40 + 80 * c) : static_cast<uint8_t>(230 - 50 * c); break;
                case Kind::noise: v = static_cast<uint8_t>(random.next() >> 24); break;
                case Kind::skewed: {
                    // Residual k with probability 2^-(k+1): a geometric histogram
                    // whose unlimited Huffman code is deeper than 15 bits.
                    const uint32_t r = random.next() >> 8;
                    const int k = __builtin_ctz(r | 1u << 23);
                    v = static_cast<uint8_t>((above ? above[i] : 0) + k);
                    break;
                }
                case Kind::one_value: v = 0x5A; break;
                case Kind::photo: {
                    const int smooth = (x * 160 / (width > 1 ? width : 2) + y * 90 / (height > 1 ? height : 2) +
                                        c * 30) & 0xFF;
                    // Sensor noise of 5 bits, per channel.
                    v = static_cast<uint8_t>(smooth + static_cast<int>(random.next() >> 27) - 16);
                    break;
                }
                case Kind::cartoon: {
                    // Flat shapes with hard edges over a vertical gradient.
                    const int dx = x - width / 3, dy = y - height / 2;
                    const bool disc = dx * dx + dy * dy < (height * height) / 9;
                    const bool box = x > width / 2 && x < width * 7 / 8 && y > height / 5 && y < height * 3 / 5;
                    v = disc ? static_cast<uint8_t>(250 - 100 * c)
                        : box ? static_cast<uint8_t>(40 + 90 * c)
                              : static_cast<uint8_t>(100 + c * 40 + y * 100 / (height > 1 ? height : 2));
                    break;
                }
                case Kind::screen: {
                    // Rows of one glyph (an 8 x 12 cell) in windows with borders.
                    static const uint8_t glyph[12] = {0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42,
                                                      0x00, 0x18, 0x18, 0x00};
                    const bool border = x % 160 == 0 || y % 90 == 0;
                    const bool ink = (glyph[y % 12] >> (x % 8)) & 1;
                    v = border ? static_cast<uint8_t>(60 + 20 * c) : ink ? static_cast<uint8_t>(20) : static_cast<uint8_t>(240 - 8 * c);
                    break;
                }
                case Kind::count: break;
                }
                row[i] = v;
            }
    }
    return rgb;
}

// Host rows of a top-down RGB picture.
inline std::vector<uint8_t> host_rows_of(const std::vector<uint8_t>& rgb, int width, int height, uint8_t pad = 0xA7)
{
    const size_t stride = host_stride(width), n = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rows(stride * height, pad);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = rgb.data() + y * n;
        uint8_t* to = rows.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return rows;
}

inline std::vector<uint8_t> frame_of(Kind kind, int width, int height, uint32_t seed = 1, uint8_t pad = 0xA7)
{
    return host_rows_of(picture_of(kind, width, height, seed), width, height, pad);
}

// Rows the own deflate's sample misjudges: the sampled rows (y % 16 == 8
// from the top) differ from the row above by 0..63 only, the others are
// noise, which a code made for the sample makes larger than stored.
inline std::vector<uint8_t> worse_than_sampled(int width, int height, uint32_t seed = 9)
{
    const size_t n = size_t(width) * 3;
    std::vector<uint8_t> picture(n * height);
    FrameRandom random = {seed};
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < n; ++i) {
            const uint32_t r = random.next() >> 24;
            picture[y * n + i] = y % 16 == 8 ? uint8_t(picture[(y - 1) * n + i] + r % 64) : uint8_t(r);
        }
    return host_rows_of(picture, width, height);
}
