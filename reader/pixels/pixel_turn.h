// Turns decoded pixels into the handle's own: upright by their EXIF
// orientation, bottom-up, 32-bit BGRA, every pixel opaque (what is not is
// composited over a backdrop colour). Decoders hand their rows over in
// batches through a row sink, which either lets the library write straight
// into the handle's rows and fixes them in place, or gives it a small
// staging strip and turns the strip into place. Pure and bounds-checked:
// compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/pixels/pixel_layout.h"

// The size of the upright picture: orientations 5 to 8 swap width and
// height. Any value other than 2..8 (1, none, out of range) leaves the
// picture as stored.
void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height);

// A colour conversion of the decoded rows (the embedded profile's, to
// sRGB), run on every row before it is composited and turned, so that
// colour, not colour over white, is converted. It converts width pixels of
// 4 bytes in place: red, green, blue in its order and a fourth byte kept,
// or C, M, Y, K (as the decoder's CMYK layout stores them) into opaque B,
// G, R.
struct RowColour {
    void (*convert)(void* context, uint8_t* row, uint32_t width);   // null: none
    void* context;
    bool red_first;         // it reads and writes R, G, B rather than B, G, R
};

// Where a decoder's rows go: the handle's pixels and how the stored
// picture maps onto them.
struct RowSink {
    uint8_t* pixels;        // upright, bottom-up BGRA rows, width * height * 4 bytes
    uint32_t width, height; // the picture as stored
    int orientation;
    uint8_t backdrop[4];
    uint8_t* staging;       // the strip, from malloc, when a batch needs one
    size_t staging_size;
    RowColour colour;
    uint8_t* colour_strip;  // from malloc: rows of other layouts, in 4 bytes a pixel
};

// Stored rows [first_row, first_row + count) as a decoder writes them: row
// first_row + i at first + i * stride, width pixels of the layout each.
struct RowBatch {
    uint8_t* first;
    ptrdiff_t stride;
    uint32_t first_row, count;
    PixelLayout layout;
    bool in_place;          // the rows are the handle's own, fixed where they lie
};

// Rows a staging strip holds at most; a quarter turn writes this many
// pixels of each upright row at once.
constexpr uint32_t SINK_STRIP_ROWS = 16;

// Sets up a sink over pixels_size bytes of the handle's pixels for a
// width x height stored picture. False, with the sink unusable, when a
// side is zero, the pixels are null or fewer than width * height * 4 bytes.
bool row_sink_init(RowSink* sink, uint8_t* pixels, size_t pixels_size, uint32_t width, uint32_t height,
                   int orientation, const uint8_t backdrop[4]);

// Where the decoder writes stored rows [first_row, first_row + count) in
// the layout. In place (straight into the handle's rows) when the layout
// has 4 bytes a pixel and the turn keeps rows as rows; otherwise a staging
// strip (allocated here, kept for later batches) of count rows. False when
// the rows are outside the picture, the layout is unknown or the strip
// cannot be allocated.
bool row_sink_rows(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, RowBatch* batch);

// Turns a batch the decoder has filled into the handle's pixels, through
// the sink's colour conversion when it has one. False only when that needs
// a strip it cannot allocate.
bool row_sink_commit(RowSink* sink, const RowBatch& batch);

// Stored rows [first_row, first_row + count) that the decoder keeps in a
// buffer of its own (first row at rows, stride apart), turned into place
// (through the colour conversion, a strip at a time, when the sink has
// one). False, writing nothing, when they are outside the picture or
// overlap, or when the conversion's strip cannot be allocated.
bool row_sink_put(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                  ptrdiff_t stride);

// Frees the staging strips; the sink can be set up again (without colour).
void row_sink_release(RowSink* sink);
