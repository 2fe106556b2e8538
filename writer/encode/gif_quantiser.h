// A palette fitted to each GIF frame and the frame mapped onto it. Pure:
// no platform calls, no allocation (the caller hands the working memory,
// made once per export).
//
// The palette: a variance-driven median cut over a 5-bit-a-channel
// histogram of a sample of the frame's pixels (every pixel of every
// SAMPLE_STEP-th row and column, the step chosen so that about a quarter of
// a million pixels are counted); the box with the largest squared error is
// split where the two halves' squared errors are smallest, until there are
// 256 boxes or no box holds two cells; each colour is the mean of the
// sampled pixels in its box. The mapping: Floyd-Steinberg error diffusion
// (chosen by measurement over no dither: docs/benchmark.md), each pixel to
// the palette colour nearest to its 6-bit cell, found once per cell and
// remembered for the frame.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

constexpr int GIF_MAX_COLOURS = 256;

struct GifPalette {
    uint8_t rgb[GIF_MAX_COLOURS][3];
    int count;      // 1..256
};

// The working memory of one frame's fit and mapping, reused for every
// frame: about 1.2 MB.
struct GifQuantiser {
    uint32_t count[1 << 15];        // sampled pixels per 5-bit cell
    uint32_t sum[1 << 15][3];       // their red, green and blue, added up
    uint16_t nearest[1 << 18];      // palette index per 6-bit cell; NO_INDEX until asked
};

// The error rows the diffusion carries: bytes for a frame width wide.
size_t gif_error_rows_bytes(int32_t width);

void gif_fit_palette(const uint8_t* rows, const FrameGeometry& geometry, GifQuantiser* q, GifPalette* palette);

// Host rows to top-down palette indices, width bytes a row; errors holds
// gif_error_rows_bytes(width) bytes.
void gif_map_frame(const uint8_t* rows, const FrameGeometry& geometry, const GifPalette& palette,
                   GifQuantiser* q, int32_t* errors, uint8_t* indices);
