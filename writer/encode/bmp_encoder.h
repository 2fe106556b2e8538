// The writer's own BMP: the host's format-0 rows are already a 24-bit
// bottom-up BMP's pixel data, so a frame file is these headers followed by
// the rows exactly as the host gave them. Pure: compiled natively for the
// sanitizer tests and the fuzzer as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

constexpr size_t BMP_HEADERS_SIZE = 54;   // BITMAPFILEHEADER + 40-byte BITMAPINFOHEADER

// Headers of a 24-bit bottom-up BMP whose pixel data are the frame's rows as the host gave them
// (frame_bytes right after the headers; the geometry's frame fits INT32_MAX bytes, so every field
// does). The fields are those the platform's BMP encoder writes: bfSize the whole file, bfOffBits 54,
// biSizeImage the frame's bytes, 3780 pixels per metre (96 dpi), no palette.
void bmp_headers(const FrameGeometry& geometry, uint8_t out[BMP_HEADERS_SIZE]);
