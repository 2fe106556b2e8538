// The writer's GIF over giflib's encoder: each frame a whole, standalone
// GIF (no animation) with a palette fitted to that frame
// (gif_quantiser.h), LZW by giflib. One handle per export holds the
// quantiser's working memory, the index rows and the file's buffer, kept
// from frame to frame. Pure (no file I/O): compiled natively for the
// sanitizer tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

struct GifEncoder;

// Null when a side is over GIF's 65535 or memory is short.
GifEncoder* gif_encoder_create(const FrameGeometry& geometry);

// One frame of host rows: the file's length, with *data at its first byte
// until the next call or the free; 0 when giflib fails, and the handle
// stays usable.
size_t gif_encode(GifEncoder* encoder, const uint8_t* rows, const uint8_t** data);

void gif_encoder_free(GifEncoder* encoder);
