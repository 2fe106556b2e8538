/*
 * Gives each layout's pixel size; row_sink_rows and row_sink_put refuse a layout when it is 0.
 */
#include "reader/pixels/pixel_layout.h"

size_t pixel_layout_bytes(PixelLayout layout)
{
    switch (layout) {
    case PIXELS_BGR24:
    case PIXELS_RGB24: return 3;
    case PIXELS_RGBA64: return 8;
    case PIXELS_BGRX32:
    case PIXELS_BGRA32:
    case PIXELS_OPAQUE_BGRA32:
    case PIXELS_RGBA32:
    case PIXELS_CMYK32:
    case PIXELS_INVERTED_CMYK32: return 4;
    default: return 0;
    }
}
