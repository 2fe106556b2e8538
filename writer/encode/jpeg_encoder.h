// The writer's own JPEG over libjpeg-turbo's jpeg_* API: one compress
// object per export with explicit settings, the host's format-0 rows fed
// directly, the file's bytes into a buffer the caller sizes once per export.
// Pure (no file I/O): compiled natively for the sanitizer tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/status.h"
#include "writer/encode/frame_geometry.h"

struct JpegEncoder;

// Chroma is kept whole (4:4:4) from this quality up, halved both ways
// (4:2:0) below it: coloured text and subtitles blur under 4:2:0 at any
// quality, and a user who asks for 90 or more asks for detail.
constexpr int32_t JPEG_FULL_CHROMA_QUALITY = 90;

// The largest file a frame can give at quality (its sampling follows the quality); 0 when the size is
// refused (a side over JPEG's 65500, or a bound over INT32_MAX).
size_t jpeg_file_bound(const FrameGeometry& geometry, int32_t quality);

// One compress object per export, made with explicit settings: baseline, 4:4:4 from
// JPEG_FULL_CHROMA_QUALITY up and 4:2:0 below, standard Huffman tables, the library's standard quality
// scaling of quality 0..100 (0 taken as 1, as the library does; values outside 0..100 are clamped), JFIF
// at 96 dpi, the accurate integer DCT. Files go into out, out_capacity bytes owned by the caller, which
// must outlive the encoder; jpeg_file_bound bytes always suffice. Null when the size is refused or memory
// is short, with the reason in *status.
JpegEncoder* jpeg_encoder_create(const FrameGeometry& geometry, int32_t quality, uint8_t* out,
                                 size_t out_capacity, Status* status);

// One frame of host rows (fed directly through the library's extended colour space, row pointers
// bottom-up so the picture is upright) into out. Returns the file's length, 0 on any library error,
// which never exits or prints (its message goes to *status); the encoder stays usable for the next frame. The library makes and frees
// its per-image working memory inside every call.
size_t jpeg_encode(JpegEncoder* encoder, const uint8_t* rows, Status* status);

void jpeg_encoder_free(JpegEncoder* encoder);
