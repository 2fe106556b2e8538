// The writer's own PNG: the host's format-0 rows (24-bit BGR, bottom row
// first, rows padded to 4 bytes) as top-down RGB scanlines with filter `up`,
// deflated either by the writer's own single-pass deflate
// (png_fast_deflate.h), whose file goes out in IDAT chunks as it is made, or
// by libdeflate at level 1 into one IDAT of a whole file in memory. Which
// way a frame takes is png_export.h's choice. Rows in, bytes out; no file
// I/O, no allocation; one frame at a time. Pure: compiled natively for the
// sanitizer tests and the fuzzer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"
#include "writer/deflate/png_fast_deflate.h"

struct libdeflate_compressor;

// Where a streamed file goes: write(context, data, size) for each piece in
// order; false stops the encode.
struct PngWriter {
    bool (*write)(void* context, const uint8_t* data, size_t size);
    void* context;
};

// The compressor of one export at the level this writer uses; null when memory is short.
libdeflate_compressor* png_compressor_create();
void png_compressor_free(libdeflate_compressor* compressor);

// Scratch bytes either way needs (libdeflate: all the filtered scanlines;
// the own deflate: one scanline and one piece), and the largest PNG file
// libdeflate's way can give; 0 when the size is refused (scanlines of more
// than INT32_MAX bytes, or a file whose IDAT would not fit a PNG chunk).
size_t png_scanlines_size(const FrameGeometry& geometry);
size_t png_filtered_size(const FrameGeometry& geometry);
size_t png_file_bound(const FrameGeometry& geometry);

// The own deflate's file (signature, IHDR 8-bit truecolour, IDAT chunks of
// about DEFLATE_PIECE_TARGET bytes, IEND) for the sample deflate_sample
// took of these rows, through writer; buffer holds
// deflate_stream_buffer_size bytes. Its length, 0 when the writer refused.
size_t png_stream_own(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                      uint8_t* buffer, PngWriter writer);

// The same file whole in out; its length, 0 when it would not fit
// out_capacity.
size_t png_own_file(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                    uint8_t* buffer, uint8_t* out, size_t out_capacity);

// libdeflate's file (one IDAT) into out from scanlines already filtered
// (png_scanlines_size bytes); its length, 0 when out is too small
// (png_file_bound bytes always suffice).
size_t png_library_file(libdeflate_compressor* compressor, const FrameGeometry& geometry,
                        const uint8_t* scanlines, uint8_t* out, size_t out_capacity);

// The zlib stream libdeflate makes of size bytes of scanlines, into out;
// its length, 0 when out is too small.
size_t png_library_bytes(libdeflate_compressor* compressor, const uint8_t* scanlines, size_t size, uint8_t* out,
                         size_t out_capacity);

// One way forced, the whole file in memory, for tests and the benchmark:
// filtered holds png_filtered_size bytes; the own deflate's file fails
// when it would not fit out_capacity. The file's length, 0 on failure.
// The rows' padding bytes never reach the file.
enum class PngDeflate : uint8_t { own, library };
size_t png_encode_with(PngDeflate deflate, libdeflate_compressor* compressor,
                       const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out,
                       size_t out_capacity);
