// A fixed 252-colour palette (6 levels of red, 7 of green, 6 of blue) and
// an ordered dither onto it, for GIF frames. Pure: no platform calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

constexpr int GIF_PALETTE_SIZE = 6 * 7 * 6;

// The palette as 0xAARRGGBB, opaque.
void gif_palette_colours(uint32_t colours[GIF_PALETTE_SIZE]);

// Host rows to top-down palette indices, out_stride bytes a row.
void gif_palette_map(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* out, size_t out_stride);
