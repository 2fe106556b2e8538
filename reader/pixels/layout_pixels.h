// Each layout's pixel as opaque BGRA, and a switch from a layout value to
// code written for its type. Internal to the row pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "reader/pixels/pixel_composite.h"
#include "reader/pixels/pixel_layout.h"

namespace row_pipeline {

// One stored pixel as opaque BGRA in a little-endian word.
template <PixelLayout Layout> struct Pixel;

// Bytes 10, 20, 30 become 0xFF1E140A: blue lowest, alpha on top. The backdrop goes unused, but the
// parameter keeps one signature for each layout.
template <> struct Pixel<PIXELS_BGR24> {
    static constexpr size_t bytes = 3;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};

template <> struct Pixel<PIXELS_BGRX32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        uint32_t v;
        // memcpy lets p have any alignment; the OR then replaces whatever the fourth byte held.
        memcpy(&v, p, 4);
        return v | 0xFF000000u;
    }
};

template <> struct Pixel<PIXELS_BGRA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        // Opaque pixels skip the blend, which would return the same word.
        if (v >> 24 == 255)
            return v;
        // Blue 200 at alpha 128 over a backdrop of 255 gives (25600 + 32385 + 127) / 255 = 227.
        return composite(v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24, backdrop);
    }
};

// The alpha byte is passed on unchecked, so rows given this layout must already hold 255 there.
// CMYK rows take it once the colour conversion has made them opaque.
template <> struct Pixel<PIXELS_OPAQUE_BGRA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
};

template <> struct Pixel<PIXELS_RGB24> {
    static constexpr size_t bytes = 3;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        // Red is stored first here, so p[0] goes to bits 16 to 23 and p[2] to the lowest byte.
        return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

template <> struct Pixel<PIXELS_RGBA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        // composite takes blue first, hence the reversed indices.
        return composite(p[2], p[1], p[0], p[3], backdrop);
    }
};

template <> struct Pixel<PIXELS_RGBA64> {
    static constexpr size_t bytes = 8;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        uint16_t s[4];
        memcpy(s, p, 8);
        // Samples are narrowed before blending, so a 16-bit alpha of 65407 or more rounds to 255
        // and counts as opaque.
        return composite(round_to_8(s[2]), round_to_8(s[1]), round_to_8(s[0]), round_to_8(s[3]), backdrop);
    }
};

template <> struct Pixel<PIXELS_CMYK32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        // Black sets the most light a channel can have: K 55 leaves 200, and C 51 takes 40 of it,
        // so red is 160.
        const uint32_t light_left = 255 - p[3];
        return 0xFF000000u | ink_to_light(p[0], light_left) << 16 | ink_to_light(p[1], light_left) << 8 |
               ink_to_light(p[2], light_left);
    }
};

template <> struct Pixel<PIXELS_INVERTED_CMYK32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        // The stored K is already 255 minus the ink, so it is the light left; the other channels
        // are turned back into ink first.
        const uint32_t light_left = p[3];
        return 0xFF000000u | ink_to_light(255u - p[0], light_left) << 16 |
               ink_to_light(255u - p[1], light_left) << 8 | ink_to_light(255u - p[2], light_left);
    }
};

// Calls F::template run<Layout>(args...) for the layout's own type.
template <typename F, typename... Args> inline void for_layout(PixelLayout layout, Args&&... args)
{
    // Turns the run-time layout into a template argument once per call, so the code in F needs no
    // switch per pixel. An unknown layout does nothing and reports nothing, so row_sink_rows and
    // row_sink_put reject it beforehand.
    switch (layout) {
    case PIXELS_BGR24: F::template run<PIXELS_BGR24>(args...); break;
    case PIXELS_BGRX32: F::template run<PIXELS_BGRX32>(args...); break;
    case PIXELS_BGRA32: F::template run<PIXELS_BGRA32>(args...); break;
    case PIXELS_OPAQUE_BGRA32: F::template run<PIXELS_OPAQUE_BGRA32>(args...); break;
    case PIXELS_RGB24: F::template run<PIXELS_RGB24>(args...); break;
    case PIXELS_RGBA32: F::template run<PIXELS_RGBA32>(args...); break;
    case PIXELS_RGBA64: F::template run<PIXELS_RGBA64>(args...); break;
    case PIXELS_CMYK32: F::template run<PIXELS_CMYK32>(args...); break;
    case PIXELS_INVERTED_CMYK32: F::template run<PIXELS_INVERTED_CMYK32>(args...); break;
    default: break;
    }
}

}  // namespace row_pipeline
