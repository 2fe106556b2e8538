// Stored rows written into the handle's upright, bottom-up pixels: copied
// along rows, or in tiles where the turn walks down columns; and rows the
// decoder wrote into the handle's own rows fixed where they lie. Internal
// to the row pipeline.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "reader/pixels/layout_pixels.h"
#include "reader/pixels/orientation_walk.h"
#include "reader/pixels/pixel_turn.h"
#include "reader/pixels/row_converters.h"

namespace row_pipeline {

// A turn that swaps the sides reads down a column for every row it writes;
// squares of this many pixels keep both within the cache.
constexpr uint32_t TILE = 32;

// Writes the upright region from stored rows whose first (row `first`)
// lies at rows: every source offset is inside the batch's rows.
struct CopyRegion {
    template <PixelLayout Layout>
    static void run(const RowSink* sink, const uint8_t* rows, ptrdiff_t stride, uint32_t first, uint32_t count)
    {
        uint32_t out_width = 0, out_height = 0;
        upright_size(sink->orientation, sink->width, sink->height, &out_width, &out_height);
        const Walk walk = walk_for(sink->orientation, sink->width, sink->height,
                                   static_cast<ptrdiff_t>(Pixel<Layout>::bytes), stride);
        const Region region = region_for(sink->orientation, sink->width, sink->height, first, count, stride);
        const uint32_t back[3] = {sink->backdrop[0], sink->backdrop[1], sink->backdrop[2]};
        const size_t out_row = static_cast<size_t>(out_width) * 4;
        // Stored rows read along are copied whole; a column walk goes in tiles.
        const bool along_rows = !swaps_sides(sink->orientation);
        if (along_rows && !mirrors_rows(sink->orientation)) {
            const ConvertRow convert = row_converters().of[Layout];
            for (uint32_t y = region.y0; y < region.y1; ++y)
                convert(rows + (walk.origin + static_cast<ptrdiff_t>(y) * walk.down - region.base),
                        sink->pixels + static_cast<size_t>(out_height - 1 - y) * out_row, out_width, back);
            return;
        }
        const uint32_t tile_w = along_rows ? out_width : TILE;
        const uint32_t tile_h = along_rows ? 1 : TILE;
        for (uint32_t ty = region.y0; ty < region.y1; ty += tile_h) {
            const uint32_t y_end = region.y1 - ty < tile_h ? region.y1 : ty + tile_h;
            for (uint32_t tx = region.x0; tx < region.x1; tx += tile_w) {
                const uint32_t x_end = region.x1 - tx < tile_w ? region.x1 : tx + tile_w;
                for (uint32_t y = ty; y < y_end; ++y) {
                    // The upright picture's row y is the pixels' row out_height - 1 - y.
                    uint8_t* to = sink->pixels + static_cast<size_t>(out_height - 1 - y) * out_row +
                                  static_cast<size_t>(tx) * 4;
                    ptrdiff_t from = walk.origin + static_cast<ptrdiff_t>(y) * walk.down +
                                     static_cast<ptrdiff_t>(tx) * walk.right - region.base;
                    for (uint32_t x = tx; x < x_end; ++x, from += walk.right, to += 4) {
                        const uint32_t pixel = Pixel<Layout>::opaque(rows + from, back);
                        memcpy(to, &pixel, 4);
                    }
                }
            }
        }
    }
};

// Rows written straight into the handle's own rows, fixed where they lie:
// each pixel converted in place, and mirrored by swapping ends when the
// turn asks for it.
struct FixInPlace {
    template <PixelLayout Layout>
    static void run(const RowSink* sink, const RowBatch* batch)
    {
        const bool mirror = mirrors_rows(sink->orientation);
        if (Layout == PIXELS_OPAQUE_BGRA32 && !mirror)
            return;  // already the handle's own
        const uint32_t back[3] = {sink->backdrop[0], sink->backdrop[1], sink->backdrop[2]};
        const uint32_t width = sink->width;
        for (uint32_t i = 0; i < batch->count; ++i) {
            uint8_t* row = batch->first + static_cast<ptrdiff_t>(i) * batch->stride;
            if (!mirror) {
                row_converters().of[Layout](row, row, width, back);
                continue;
            }
            for (uint32_t a = 0, b = width - 1; a <= b && b < width; ++a, --b) {
                const uint32_t left = Pixel<Layout>::opaque(row + a * 4, back);
                const uint32_t right = Pixel<Layout>::opaque(row + b * 4, back);
                memcpy(row + a * 4, &right, 4);
                memcpy(row + b * 4, &left, 4);
            }
        }
    }
};

}  // namespace row_pipeline
