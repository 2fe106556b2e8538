// Host frames for the encoder tests: format-0 rows (BGR, bottom row first,
// rows padded to 4 bytes) with chosen pixels and chosen padding bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "writer/encode/frame_geometry.h"

inline size_t host_stride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

// The geometry of a size the test knows to be valid (zero otherwise).
inline FrameGeometry geometry_of(int width, int height)
{
    FrameGeometry g = {};
    frame_geometry_make(width, height, &g);
    return g;
}

enum class Fill { random, black, white, gradient };

// Pixels from fill; padding bytes all `pad` (garbage the encoders must ignore).
inline std::vector<uint8_t> host_frame(int width, int height, Fill fill, uint8_t pad, uint32_t seed = 1)
{
    const size_t stride = host_stride(width);
    std::vector<uint8_t> rows(stride * height, pad);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            uint8_t v = 0;
            switch (fill) {
            case Fill::random: state = state * 1664525u + 1013904223u; v = static_cast<uint8_t>(state >> 24); break;
            case Fill::black: v = 0; break;
            case Fill::white: v = 255; break;
            case Fill::gradient:
                v = static_cast<uint8_t>((x / 3) * 160 / (width > 1 ? width - 1 : 1) / (1 + x % 3) +
                                         y * 90 / (height > 1 ? height - 1 : 1));
                break;
            }
            rows[static_cast<size_t>(y) * stride + x] = v;
        }
    return rows;
}

// Zero padding, as a decoder gives the rows back.
inline std::vector<uint8_t> without_padding(std::vector<uint8_t> rows, int width, int height)
{
    const size_t stride = host_stride(width);
    for (int y = 0; y < height; ++y)
        for (size_t i = static_cast<size_t>(width) * 3; i < stride; ++i)
            rows[static_cast<size_t>(y) * stride + i] = 0;
    return rows;
}

// The scanlines a PNG of these rows holds, written out plainly: filter
// `up` (none for the top row) and RGB, each after its filter byte.
inline std::vector<uint8_t> up_scanlines(const std::vector<uint8_t>& rows, int width, int height)
{
    const size_t n = static_cast<size_t>(width) * 3, stride = host_stride(width);
    std::vector<uint8_t> out;
    out.reserve((n + 1) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows.data() + static_cast<size_t>(height - 1 - y) * stride;
        out.push_back(y ? 2 : 0);
        for (size_t x = 0; x < n; x += 3)
            for (int c = 0; c < 3; ++c)
                out.push_back(static_cast<uint8_t>(row[x + 2 - c] - (y ? row[x + 2 - c + stride] : 0)));
    }
    return out;
}
