// The writer's TIFF over libtiff: baseline RGB, 8 bits a sample, top row
// first (orientation 1), strips of about 64 KiB with RowsPerStrip,
// uncompressed (the compressions measured, LZW with and without the
// horizontal predictor and Deflate with it, each cost several times the
// time the platform's encoder took: docs/benchmark.md), 96 dpi. One handle
// per export; the file is built in the handle's own memory through
// libtiff's client procedures, kept from frame to frame. libtiff's errors
// and warnings go to the handle's own handlers and are never printed.
// Pure (no file I/O): compiled natively for the sanitizer tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

struct TiffEncoder;

// The rows of a strip: as many whole rows as fit in 64 KiB, at least one.
uint32_t tiff_rows_per_strip(int32_t width);

// Null when memory is short.
TiffEncoder* tiff_encoder_create(const FrameGeometry& geometry);

// One frame of host rows: the file's length, with *data at its first byte
// until the next call or the free; 0 when libtiff reports an error or
// memory is short, and the handle stays usable.
size_t tiff_encode(TiffEncoder* encoder, const uint8_t* rows, const uint8_t** data);

void tiff_encoder_free(TiffEncoder* encoder);
