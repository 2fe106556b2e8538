/*
 * Brings rows of various layouts into the 4-byte form the sink's colour conversion works on, a
 * strip at a time. Each pixel is rewritten into the strip, each row is converted there, and
 * CopyRegion then places the strip in the handle's pixels. The source rows are only read. The
 * strip belongs to the sink and stays allocated until row_sink_release.
 */
#include "reader/pixels/colour_strip.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "reader/pixels/pixel_composite.h"
#include "reader/pixels/upright_copy.h"

namespace row_pipeline {

namespace {

// One stored pixel as the colour conversion reads it: straight (not
// composited) 4-byte colour in the conversion's channel order, or CMYK as
// stored.
void to_colour_input(PixelLayout layout, const uint8_t* p, uint8_t* out, bool red_first)
{
    // Layouts without alpha keep 255, so their pixels count as opaque when composited later.
    uint8_t r, g, b, a = 255;
    switch (layout) {
    case PIXELS_BGR24: b = p[0], g = p[1], r = p[2]; break;
    case PIXELS_BGRX32: b = p[0], g = p[1], r = p[2]; break;
    case PIXELS_BGRA32:
    case PIXELS_OPAQUE_BGRA32: b = p[0], g = p[1], r = p[2], a = p[3]; break;
    case PIXELS_RGB24: r = p[0], g = p[1], b = p[2]; break;
    case PIXELS_RGBA32: r = p[0], g = p[1], b = p[2], a = p[3]; break;
    case PIXELS_RGBA64: {
        uint16_t s[4];
        memcpy(s, p, 8);
        r = static_cast<uint8_t>(round_to_8(s[0])), g = static_cast<uint8_t>(round_to_8(s[1]));
        b = static_cast<uint8_t>(round_to_8(s[2])), a = static_cast<uint8_t>(round_to_8(s[3]));
        break;
    }
    default: memcpy(out, p, 4); return;   // CMYK as it is
    }
    // Stored B, G, R of 10, 20, 30 becomes 30, 20, 10, 255 when red_first is set.
    out[0] = red_first ? r : b;
    out[1] = g;
    out[2] = red_first ? b : r;
    out[3] = a;
}

bool is_cmyk(PixelLayout layout) { return layout == PIXELS_CMYK32 || layout == PIXELS_INVERTED_CMYK32; }

}  // namespace

PixelLayout converted_layout(PixelLayout layout)
{
    return is_cmyk(layout) ? PIXELS_OPAQUE_BGRA32 : layout;
}

bool converts_as_stored(PixelLayout layout, bool red_first)
{
    if (is_cmyk(layout))
        return true;
    // The 3- and 8-byte layouts fall through to false below, since the conversion works on 4 bytes
    // a pixel.
    if (layout == PIXELS_RGBA32)
        return red_first;
    return !red_first && (layout == PIXELS_BGRX32 || layout == PIXELS_BGRA32 || layout == PIXELS_OPAQUE_BGRA32);
}

bool put_through_colour(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                        ptrdiff_t stride)
{
    const size_t in_pixel = pixel_layout_bytes(layout);
    const size_t row_bytes = static_cast<size_t>(sink->width) * 4;
    // Allocated on first use and sized by width alone, so one strip serves batches of differing
    // layouts.
    if (!sink->colour_strip) {
        // The sink's rows fit the address space, but a 32-bit size_t need
        // not count 16 of them.
        size_t strip_bytes = 0;
        if (__builtin_mul_overflow(row_bytes, static_cast<size_t>(SINK_STRIP_ROWS), &strip_bytes))
            return false;
        sink->colour_strip = static_cast<uint8_t*>(malloc(strip_bytes));
        if (!sink->colour_strip)
            return false;
    }
    const bool red_first = sink->colour.red_first;
    // The strip holds straight colour in the conversion's order, or CMYK.
    const PixelLayout converted = is_cmyk(layout) ? PIXELS_OPAQUE_BGRA32 : red_first ? PIXELS_RGBA32 : PIXELS_BGRA32;
    // 40 rows go through as 16, 16 and 8.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < SINK_STRIP_ROWS ? count - done : SINK_STRIP_ROWS;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* from = rows + static_cast<ptrdiff_t>(done + i) * stride;
            uint8_t* to = sink->colour_strip + i * row_bytes;
            for (uint32_t x = 0; x < sink->width; ++x)
                to_colour_input(layout, from + x * in_pixel, to + x * 4, red_first);
            sink->colour.convert(sink->colour.context, to, sink->width);
        }
        // Alpha is applied only here, after the conversion, so the backdrop itself is never
        // converted.
        for_layout<CopyRegion>(converted, sink, sink->colour_strip, static_cast<ptrdiff_t>(row_bytes),
                               first_row + done, n);
        done += n;
    }
    return true;
}

}  // namespace row_pipeline
