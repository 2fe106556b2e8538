// The moving test pattern plughost feeds an output plug-in, shared with the
// tests that compare written files against it. A pure function of the
// pixel position, the picture size and the frame index: smooth ramps that
// drift with the frame, and a top band of 16 black/white cells that spell
// the frame index in binary, most significant bit first.
// tests/writer/pattern.py carries the same formula for the Pillow checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct PatternRgb {
    uint8_t r, g, b;
};

constexpr int PATTERN_COUNTER_BITS = 16;

// x, y from the top-left corner of the picture.
inline PatternRgb test_pattern_pixel(int x, int y, int frame, int width, int height)
{
    const int band = height / 12 > 0 ? height / 12 : 1;
    const int cell = width / PATTERN_COUNTER_BITS > 0 ? width / PATTERN_COUNTER_BITS : 1;
    if (y < band && height > 1 && x / cell < PATTERN_COUNTER_BITS) {
        const int bit = PATTERN_COUNTER_BITS - 1 - x / cell;
        const uint8_t level = ((frame >> bit) & 1) ? 255 : 0;
        return PatternRgb{level, level, level};
    }
    const int wide = width > 1 ? width - 1 : 1;
    const int tall = height > 1 ? height - 1 : 1;
    PatternRgb p;
    p.r = static_cast<uint8_t>((x * 255 / wide + frame * 8) & 255);
    p.g = static_cast<uint8_t>((y * 255 / tall + frame * 4) & 255);
    p.b = static_cast<uint8_t>(((x + y) * 127 / (wide + tall) + 64 + frame * 2) & 255);
    return p;
}

// Bytes of one row in format 0: 3 per pixel, padded to a multiple of 4.
inline size_t test_pattern_stride(int width)
{
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

// Fills one frame in format 0: 24-bit BGR rows, bottom row first, padding
// bytes zero. rows holds height * stride bytes.
inline void test_pattern_fill(uint8_t* rows, int width, int height, int frame)
{
    const size_t stride = test_pattern_stride(width);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const PatternRgb p = test_pattern_pixel(x, y, frame, width, height);
            row[x * 3 + 0] = p.b;
            row[x * 3 + 1] = p.g;
            row[x * 3 + 2] = p.r;
        }
        for (size_t pad = static_cast<size_t>(width) * 3; pad < stride; ++pad)
            row[pad] = 0;
    }
}
