// The writer's WebP over libwebp's encoder: lossy at the quality setting,
// lossless at 100, one handle per export that keeps the file's buffer from
// frame to frame. Pure (no file I/O): compiled natively for the sanitizer
// tests as well. Every block, libwebp's own included, comes from the C
// heap (the module routes it through its platform table).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

struct WebpEncoder;

// Lossless from this quality up: a user who asks for the top of the scale
// asks for every pixel as it was.
constexpr int32_t WEBP_LOSSLESS_QUALITY = 100;

// Null when a side is over WebP's 16383 or memory is short. quality outside
// 0..100 is clamped.
WebpEncoder* webp_encoder_create(const FrameGeometry& geometry, int32_t quality);

// One frame of host rows into the handle's buffer: the file's length, with
// *data at its first byte until the next call or the free; 0 when libwebp
// fails (it never prints), and the handle stays usable.
size_t webp_encode(WebpEncoder* encoder, const uint8_t* rows, const uint8_t** data);

void webp_encoder_free(WebpEncoder* encoder);
