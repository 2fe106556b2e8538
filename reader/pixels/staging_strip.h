// The staging strip a batch of rows goes through when it cannot be written
// straight into the handle's rows, and the bounds every batch is held to.
// Internal to the row pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/pixels/pixel_turn.h"

namespace row_pipeline {

// |stride| covers a row and every offset of `count` rows fits a ptrdiff_t.
bool rows_fit(ptrdiff_t stride, size_t row_bytes, uint32_t count);

// A batch of count rows of row_bytes each in the sink's staging strip,
// which grows (and is kept for later batches) as needed. False when the
// size overflows or the strip cannot be allocated.
bool staging_strip_batch(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, size_t row_bytes,
                         RowBatch* batch);

}  // namespace row_pipeline
