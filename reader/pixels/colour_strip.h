// The sink's colour conversion: which rows it takes where they lie, and a
// strip for those it does not. Internal to the row pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/pixels/pixel_turn.h"

namespace row_pipeline {

// The layout of rows the conversion has gone over where they lie: the
// same, but CMYK has become opaque B, G, R.
PixelLayout converted_layout(PixelLayout layout);

// Whether rows of the layout are what the conversion reads, as they lie.
bool converts_as_stored(PixelLayout layout, bool red_first);

// Rows the conversion cannot take as they lie (another layout or order, or
// rows the sink must not write): a strip at a time in 4 bytes a pixel,
// converted, then turned into place from the strip. False when the strip
// cannot be allocated.
bool put_through_colour(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                        ptrdiff_t stride);

}  // namespace row_pipeline
