/*
 * Builds and applies the lookup table that narrows deep samples, and separately undoes
 * premultiplied alpha in place.
 */
#include "reader/pixels/deep_samples.h"

void deep_sample_levels(uint8_t* table, int bits)
{
    // With 10 bits top is 1023, and 512 becomes (130560 + 511) / 1023 = 128.
    const uint32_t top = (1u << bits) - 1;
    for (uint32_t value = 0; value <= top; ++value)
        table[value] = static_cast<uint8_t>((value * 255 + top / 2) / top);
}

void narrow_deep_planes(const uint8_t* const* planes, int channels, uint32_t width, uint8_t* out,
                        const uint8_t* table, int bits)
{
    // The clamp to top keeps the index inside the table, whatever the 16-bit word holds.
    const uint32_t top = (1u << bits) - 1;
    for (int c = 0; c < channels; ++c) {
        const uint8_t* in = planes[c];
        uint8_t* to = out + c;
        for (uint32_t x = 0; x < width; ++x, to += channels) {
            const uint32_t value = in[2 * x] | static_cast<uint32_t>(in[2 * x + 1]) << 8;
            *to = table[value < top ? value : top];
        }
    }
}

void unpremultiply_rgba(uint8_t* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        const uint32_t alpha = row[3];
        if (alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c) {
            // Colour 64 at alpha 128 gives 128; colour above its alpha would exceed 255, hence the
            // clamp.
            const uint32_t value = alpha ? (row[c] * 255u + alpha / 2) / alpha : 0;
            row[c] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
    }
}
