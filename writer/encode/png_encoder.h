// The writer's own PNG: the host's format-0 rows (24-bit BGR, bottom row
// first, rows padded to 4 bytes) as top-down RGB scanlines with filter `up`
// in one IDAT, deflated per frame either by the writer's own single-pass
// deflate (png_fast_deflate.h: photo-like frames, about 12x faster) or by
// libdeflate at level 1 (flat or text-like frames, whose string matches it
// finds), as a sample of the frame's rows says. Rows in, bytes out into the
// caller's buffers; no file I/O, no allocation; one frame at a time. Pure:
// compiled natively for the sanitizer tests and the fuzzer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"
#include "writer/deflate/png_fast_deflate.h"

struct libdeflate_compressor;

// The compressor of one export at the level this writer uses; null when memory is short.
libdeflate_compressor* png_compressor_create();
void png_compressor_free(libdeflate_compressor* compressor);

// Scratch bytes for the filtered rows, and the largest PNG file a frame can give; 0 when the size is refused
// (scanlines of more than INT32_MAX bytes, or a file whose IDAT would not fit a PNG chunk).
size_t png_filtered_size(const FrameGeometry& geometry);
size_t png_file_bound(const FrameGeometry& geometry);

// One frame of host rows to a whole PNG file (signature, IHDR 8-bit truecolour, IDAT, IEND, CRC-32 from
// libdeflate) in out. Returns the file's length, 0 on failure. filtered holds png_filtered_size bytes;
// out_capacity of png_file_bound bytes always suffices; less may fail even when the file would fit
// (both deflates keep a margin while they write). The rows' padding bytes never reach the file.
size_t png_encode(libdeflate_compressor* compressor, const uint8_t* rows, const FrameGeometry& geometry,
                  uint8_t* filtered, uint8_t* out, size_t out_capacity);

// How png_encode deflates: its own choice per frame (what it always does),
// or one way forced, for tests and the benchmark. `own` fails where the
// choice would have fallen back to libdeflate.
enum class PngDeflate : uint8_t { chosen, own, library };
size_t png_encode_with(PngDeflate deflate, DeflateKernels kernels, libdeflate_compressor* compressor,
                       const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out,
                       size_t out_capacity);
