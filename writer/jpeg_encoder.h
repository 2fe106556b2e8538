// The writer's own JPEG over libjpeg-turbo's jpeg_* API: one compress
// object per export with explicit settings, the host's format-0 rows fed
// directly, the file's bytes into the encoder's own buffer. Pure (no file
// I/O): compiled natively for the sanitizer tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct JpegEncoder;

// One compress object per export, made with explicit settings: baseline, 4:2:0, standard Huffman tables,
// the library's standard quality scaling of quality 0..100 (0 taken as 1, as the library does; values
// outside 0..100 are clamped), JFIF at 96 dpi, the accurate integer DCT. Null when the size is refused
// (not positive, a frame of more than INT32_MAX bytes, or an output bound over INT32_MAX) or memory is short.
JpegEncoder* jpeg_encoder_create(int32_t width, int32_t height, int32_t quality);

// One frame of host rows (BGR, bottom row first, rows padded to 4 bytes; fed directly through the
// library's extended colour space, row pointers bottom-up so the picture is upright) into the encoder's
// own output buffer, sized once at create from a guaranteed bound (no allocation per frame after the
// first). The bytes stay valid until the next jpeg_encode or jpeg_encoder_free. False on any library
// error, which never exits or prints; the encoder stays usable for the next frame.
bool jpeg_encode(JpegEncoder* encoder, const uint8_t* rows, const uint8_t** data, size_t* size);

void jpeg_encoder_free(JpegEncoder* encoder);
