// The row sink: where a decoder's rows go, and how each batch reaches the
// handle's pixels (in place, through the staging strip, or through the
// colour conversion's strip).
#include "reader/pixels/pixel_turn.h"

#include <stdint.h>
#include <stdlib.h>

#include "reader/pixels/colour_strip.h"
#include "reader/pixels/orientation_walk.h"
#include "reader/pixels/staging_strip.h"
#include "reader/pixels/upright_copy.h"

using namespace row_pipeline;

namespace {

bool rows_inside(const RowSink* sink, uint32_t first_row, uint32_t count)
{
    return sink->pixels && count > 0 && first_row < sink->height && count <= sink->height - first_row;
}

}  // namespace

bool row_sink_init(RowSink* sink, uint8_t* pixels, size_t pixels_size, uint32_t width, uint32_t height,
                   int orientation, const uint8_t backdrop[4])
{
    *sink = RowSink{};
    size_t count = 0, bytes = 0;
    if (!pixels || !backdrop || width == 0 || height == 0 ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &count) ||
        __builtin_mul_overflow(count, static_cast<size_t>(4), &bytes) || bytes > pixels_size ||
        !rows_fit(static_cast<ptrdiff_t>(width) * 4, static_cast<size_t>(width) * 4, height))
        return false;
    *sink = RowSink{pixels, width, height, orientation, {backdrop[0], backdrop[1], backdrop[2], 255}, nullptr, 0,
                    RowColour{}, nullptr};
    return true;
}

bool row_sink_rows(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, RowBatch* batch)
{
    const size_t pixel = pixel_layout_bytes(layout);
    if (!rows_inside(sink, first_row, count) || pixel == 0)
        return false;
    const size_t row_bytes = static_cast<size_t>(sink->width) * pixel;
    // A strip's worth of rows whose colour is converted goes through the
    // strip, so that the conversion finds them in the cache; a whole picture
    // would not stay there and is converted where it lies.
    const bool colour_in_cache = sink->colour.convert && count <= SINK_STRIP_ROWS;
    if (pixel == 4 && !swaps_sides(sink->orientation) && !colour_in_cache) {
        // Stored row y is upright row y (or height - 1 - y), which lies
        // that many rows from the top of the bottom-up pixels.
        const ptrdiff_t out_row = static_cast<ptrdiff_t>(row_bytes);
        const uint32_t upright_row = flips_rows(sink->orientation) ? sink->height - 1 - first_row : first_row;
        uint8_t* first = sink->pixels + static_cast<size_t>(sink->height - 1 - upright_row) * row_bytes;
        *batch = RowBatch{first, flips_rows(sink->orientation) ? out_row : -out_row, first_row, count, layout, true};
        return true;
    }
    return staging_strip_batch(sink, layout, first_row, count, row_bytes, batch);
}

bool row_sink_commit(RowSink* sink, const RowBatch& batch)
{
    RowBatch placed = batch;
    if (sink->colour.convert) {
        if (!converts_as_stored(batch.layout, sink->colour.red_first))
            return put_through_colour(sink, batch.layout, batch.first_row, batch.count, batch.first, batch.stride);
        // The batch's rows are the decoder's, just written and still in
        // cache: converted where they lie, then fixed or turned as any other.
        for (uint32_t i = 0; i < batch.count; ++i)
            sink->colour.convert(sink->colour.context, batch.first + static_cast<ptrdiff_t>(i) * batch.stride,
                                 sink->width);
        placed.layout = converted_layout(batch.layout);
    }
    if (placed.in_place)
        for_layout<FixInPlace>(placed.layout, sink, &placed);
    else
        for_layout<CopyRegion>(placed.layout, sink, placed.first, placed.stride, placed.first_row, placed.count);
    return true;
}

bool row_sink_put(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                  ptrdiff_t stride)
{
    const size_t pixel = pixel_layout_bytes(layout);
    if (!rows || pixel == 0 || !rows_inside(sink, first_row, count))
        return false;
    size_t row_bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(sink->width), pixel, &row_bytes) ||
        !rows_fit(stride, row_bytes, count))
        return false;
    if (sink->colour.convert)
        return put_through_colour(sink, layout, first_row, count, rows, stride);
    for_layout<CopyRegion>(layout, sink, rows, stride, first_row, count);
    return true;
}

void row_sink_release(RowSink* sink)
{
    free(sink->staging);
    free(sink->colour_strip);
    sink->staging = nullptr;
    sink->staging_size = 0;
    sink->colour_strip = nullptr;
    sink->colour = RowColour{};
}
