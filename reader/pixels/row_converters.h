// Rows of each layout converted left to right into the handle's opaque
// BGRA: a plain loop for every layout, SSSE3 for the common ones where the
// processor has it. Internal to the row pipeline.
#pragma once

#include <stdint.h>
#include <string.h>

#include "reader/pixels/layout_pixels.h"
#include "reader/pixels/pixel_layout.h"

namespace row_pipeline {

// One row converted left to right into the handle's layout; dst may be
// src itself for layouts of 4 bytes a pixel.
using ConvertRow = void (*)(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop);

template <PixelLayout Layout>
inline void convert_row_plain(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop)
{
    for (uint32_t x = 0; x < width; ++x, src += Pixel<Layout>::bytes, dst += 4) {
        const uint32_t pixel = Pixel<Layout>::opaque(src, backdrop);
        memcpy(dst, &pixel, 4);
    }
}

// The fastest row conversion this processor runs, per layout.
struct RowConverters {
    ConvertRow of[PIXEL_LAYOUTS];
};

// The plain loop for every layout.
RowConverters plain_converters();

// Puts the SSSE3 conversions into the table where the processor has them.
void add_ssse3_converters(RowConverters* converters);

// The table in use: the fastest cpu_features() allows.
const RowConverters& row_converters();

}  // namespace row_pipeline
