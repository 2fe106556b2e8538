// One pixel's colour made opaque: straight alpha over the backdrop, 16-bit
// samples rounded to 8, CMYK ink to light. Internal to the row pipeline.
#pragma once

#include <stdint.h>

namespace row_pipeline {

inline uint32_t over_backdrop(uint32_t colour, uint32_t alpha, uint32_t backdrop)
{
    return (colour * alpha + backdrop * (255 - alpha) + 127) / 255;
}

// Opaque BGRA in a little-endian word; backdrop is B, G, R.
inline uint32_t composite(uint32_t b, uint32_t g, uint32_t r, uint32_t alpha, const uint32_t* backdrop)
{
    if (alpha == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    return 0xFF000000u | over_backdrop(r, alpha, backdrop[2]) << 16 | over_backdrop(g, alpha, backdrop[1]) << 8 |
           over_backdrop(b, alpha, backdrop[0]);
}

// 16 bits to 8, rounded: v / 257 to the nearest (no value lies half way).
inline uint32_t round_to_8(uint16_t v) { return (static_cast<uint32_t>(v) + 128) / 257; }

// The ink of one channel and black over white paper, as Pillow converts
// CMYK: (255 - k) less the channel's share of it, rounded as x / 255.
inline uint32_t ink_to_light(uint32_t ink, uint32_t light_left)
{
    const uint32_t t = ink * light_left + 128;
    return light_left - (((t >> 8) + t) >> 8);
}

}  // namespace row_pipeline
