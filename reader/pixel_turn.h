// Turns decoded pixels upright by their EXIF orientation while copying them
// into the reader's bottom-up section. Pure and bounds-checked: compiled
// natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The size of the upright picture: orientations 5 to 8 swap width and
// height. Any value other than 2..8 (1, none, out of range) leaves the
// picture as stored.
void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height);

// Copies a width x height picture of 32-bit straight-alpha BGRA pixels,
// stored rows at first_row + y * stride (top row first; stride may be
// negative), into out as bottom-up rows of upright_width * 4 bytes, turned
// upright for the orientation. Pixels that are not opaque are composited
// over the backdrop colour (given as BGRA bytes, alpha ignored) and come
// out opaque. Reads only width * 4 bytes of each of the height rows,
// writes only out[0, width * height * 4). False, writing nothing, when a
// size is zero, rows overlap (|stride| < width * 4), the offsets do not
// fit the address space, or out_size is too small.
bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, uint32_t width, uint32_t height,
                            int orientation, const uint8_t backdrop[4], uint8_t* out, size_t out_size);
