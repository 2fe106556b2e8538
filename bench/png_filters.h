// The PNG writer's filter passes as they were before it had its own
// deflate: all four filters over a whole frame, plain and as an SSE2 clone
// the compiler vectorises. The measuring programs use them for the
// options table (png_choice) and for the libdeflate path as it stood
// (png_bench); the writer itself now filters with its own `up` kernels.
// Include after writer/encode/png_encoder.cpp, whose png_wrap they feed.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#define PNG_X86 1
#endif

namespace bench {

enum : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_PAETH = 4 };

// The residuals of one scanline, still in the host's BGR order: the filters
// work per channel, so the B/R swap commutes with them and comes after.
// above is the row over this one in the picture, null for the top row.
// Plain byte loops the compiler vectorises in the SSE2 clone below (measured
// under Wine at 1080p: up 6.6 -> 2.9 ms, paeth 81 -> 15 ms; an SSE4.1 clone
// and an SSSE3 in-place B/R shuffle were no faster).
__attribute__((always_inline)) inline void residuals(uint8_t filter, uint8_t* d, const uint8_t* row,
                                                      const uint8_t* above, size_t n)
{
    if (filter == FILTER_NONE) {
        memcpy(d, row, n);
    } else if (filter == FILTER_SUB) {
        for (size_t i = 0; i < 3; ++i)
            d[i] = row[i];
        for (size_t i = 3; i < n; ++i)
            d[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
    } else if (filter == FILTER_UP) {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(row[i] - above[i]);
    } else {
        // Left and upper-left are zero for the first pixel: the predictor is the byte above.
        for (size_t i = 0; i < 3; ++i)
            d[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = 3; i < n; ++i) {
            const int a = row[i - 3], b = above[i], c = above[i - 3];
            const int pa = b > c ? b - c : c - b;
            const int pb = a > c ? a - c : c - a;
            const int s = a + b - 2 * c;
            const int pc = s < 0 ? -s : s;
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            d[i] = static_cast<uint8_t>(row[i] - predicted);
        }
    }
}

// BGR to RGB in place, one pixel at a time.
__attribute__((always_inline)) inline void swap_red_blue(uint8_t* p, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x, p += 3) {
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
}

// The filter of a scanline: the top row has nothing above it.
inline uint8_t line_filter(uint8_t filter, const uint8_t* above)
{
    if (above)
        return filter;
    if (filter == FILTER_UP)
        return FILTER_NONE;
    return filter == FILTER_PAETH ? static_cast<uint8_t>(FILTER_SUB) : filter;
}

typedef void (*FilterPass)(uint8_t filter, const uint8_t* rows, size_t width, size_t height, size_t stride,
                           uint8_t* filtered);

// The whole frame, top scanline first; host row 0 is the bottom of the picture.
__attribute__((always_inline)) inline void filter_frame(uint8_t filter, const uint8_t* rows, size_t width,
                                                         size_t height, size_t stride, uint8_t* filtered)
{
    const size_t n = width * 3;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + (height - 1 - y) * stride;
        const uint8_t* above = y ? row + stride : nullptr;
        uint8_t* line = filtered + y * (n + 1);
        const uint8_t kind = line_filter(filter, above);
        line[0] = kind;
        residuals(kind, line + 1, row, above, n);
        swap_red_blue(line + 1, width);
    }
}

inline void filter_plain(uint8_t filter, const uint8_t* rows, size_t width, size_t height, size_t stride,
                  uint8_t* filtered)
{
    filter_frame(filter, rows, width, height, stride, filtered);
}

#ifdef PNG_X86
__attribute__((target("sse2"))) inline void filter_sse2(uint8_t filter, const uint8_t* rows, size_t width,
                                                 size_t height, size_t stride, uint8_t* filtered)
{
    filter_frame(filter, rows, width, height, stride, filtered);
}

#endif
// The best pass this processor runs: the host's machines may predate SSE2.
inline FilterPass choose_filter_pass()
{
#ifdef PNG_X86
    if (cpu_has(CPU_SSE2))
        return filter_sse2;
#endif
    return filter_plain;
}

// One frame with the given filter and libdeflate, as the writer's PNG path was.
inline size_t png_encode_filter(uint8_t filter, libdeflate_compressor* compressor, const uint8_t* rows,
                                const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out,
                                size_t out_capacity)
{
    const size_t filtered_size = filtered_bytes(geometry);
    if (!compressor || !rows || !filtered || !out || filtered_size == 0)
        return 0;
    choose_filter_pass()(filter, rows, static_cast<size_t>(geometry.width), static_cast<size_t>(geometry.height),
                         geometry.stride, filtered);
    return png_library_file(compressor, geometry, filtered, out, out_capacity);
}

}  // namespace bench
