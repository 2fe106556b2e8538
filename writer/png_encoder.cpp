#include "writer/png_encoder.h"

#include <string.h>

#include <libdeflate.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define PNG_X86 1
#endif

namespace {

// Level and filter measured under Wine at 1080p (bench/png_choice.cpp):
// level 1 with `up` is 3.3x the GDI+ path on a photo-like frame (4.1 MB
// against 5.3 MB) and 6x on the synthetic one; level 2, paeth and zlib's
// Z_RLE or Huffman-only were all slower for files at most 1 % smaller.
constexpr int PNG_LEVEL = 1;

constexpr size_t SIGNATURE_SIZE = 8;
constexpr size_t CHUNK_OVERHEAD = 12;   // length, type, CRC
constexpr size_t IHDR_DATA = 13;
constexpr size_t IDAT_START = SIGNATURE_SIZE + CHUNK_OVERHEAD + IHDR_DATA;
constexpr size_t FILE_OVERHEAD = IDAT_START + CHUNK_OVERHEAD + CHUNK_OVERHEAD;  // IHDR, IDAT, IEND
constexpr uint64_t PNG_CHUNK_MAX = 0x7FFFFFFF;

enum : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_PAETH = 4 };

// All scanlines (each a filter byte and RGB); 0 over INT32_MAX bytes,
// which a frame of width a multiple of 4 can just reach.
size_t filtered_bytes(const FrameGeometry& geometry)
{
    const uint64_t line = static_cast<uint64_t>(geometry.width) * 3 + 1;
    const uint64_t all = line * static_cast<uint64_t>(geometry.height);
    return all > INT32_MAX ? 0 : static_cast<size_t>(all);
}

void put32be(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes length and type at p, the CRC after the data already at p + 8.
uint8_t* finish_chunk(uint8_t* p, const char type[4], size_t length)
{
    put32be(p, static_cast<uint32_t>(length));
    memcpy(p + 4, type, 4);
    put32be(p + 8 + length, libdeflate_crc32(0, p + 4, length + 4));
    return p + CHUNK_OVERHEAD + length;
}

// The residuals of one scanline, still in the host's BGR order: the filters
// work per channel, so the B/R swap commutes with them and comes after.
// above is the row over this one in the picture, null for the top row.
// Plain byte loops the compiler vectorises in the SSE2 clone below (measured
// under Wine at 1080p: up 6.6 -> 2.9 ms, paeth 81 -> 15 ms; an SSE4.1 clone
// and an SSSE3 in-place B/R shuffle were no faster).
__attribute__((always_inline)) inline void residuals(uint8_t filter, uint8_t* d, const uint8_t* row,
                                                      const uint8_t* above, size_t n)
{
    if (filter == FILTER_NONE) {
        memcpy(d, row, n);
    } else if (filter == FILTER_SUB) {
        for (size_t i = 0; i < 3; ++i)
            d[i] = row[i];
        for (size_t i = 3; i < n; ++i)
            d[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
    } else if (filter == FILTER_UP) {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(row[i] - above[i]);
    } else {
        // Left and upper-left are zero for the first pixel: the predictor is the byte above.
        for (size_t i = 0; i < 3; ++i)
            d[i] = static_cast<uint8_t>(row[i] - above[i]);
        for (size_t i = 3; i < n; ++i) {
            const int a = row[i - 3], b = above[i], c = above[i - 3];
            const int pa = b > c ? b - c : c - b;
            const int pb = a > c ? a - c : c - a;
            const int s = a + b - 2 * c;
            const int pc = s < 0 ? -s : s;
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            d[i] = static_cast<uint8_t>(row[i] - predicted);
        }
    }
}

// BGR to RGB in place, one pixel at a time.
__attribute__((always_inline)) inline void swap_red_blue(uint8_t* p, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x, p += 3) {
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
}

// The filter of a scanline: the top row has nothing above it.
uint8_t line_filter(uint8_t filter, const uint8_t* above)
{
    if (above)
        return filter;
    if (filter == FILTER_UP)
        return FILTER_NONE;
    return filter == FILTER_PAETH ? static_cast<uint8_t>(FILTER_SUB) : filter;
}

typedef void (*FilterPass)(uint8_t filter, const uint8_t* rows, size_t width, size_t height, size_t stride,
                           uint8_t* filtered);

// The whole frame, top scanline first; host row 0 is the bottom of the picture.
__attribute__((always_inline)) inline void filter_frame(uint8_t filter, const uint8_t* rows, size_t width,
                                                         size_t height, size_t stride, uint8_t* filtered)
{
    const size_t n = width * 3;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + (height - 1 - y) * stride;
        const uint8_t* above = y ? row + stride : nullptr;
        uint8_t* line = filtered + y * (n + 1);
        const uint8_t kind = line_filter(filter, above);
        line[0] = kind;
        residuals(kind, line + 1, row, above, n);
        swap_red_blue(line + 1, width);
    }
}

void filter_plain(uint8_t filter, const uint8_t* rows, size_t width, size_t height, size_t stride,
                  uint8_t* filtered)
{
    filter_frame(filter, rows, width, height, stride, filtered);
}

#ifdef PNG_X86
__attribute__((target("sse2"))) void filter_sse2(uint8_t filter, const uint8_t* rows, size_t width,
                                                 size_t height, size_t stride, uint8_t* filtered)
{
    filter_frame(filter, rows, width, height, stride, filtered);
}

#endif

// The best pass this processor runs: the host's machines may predate SSE2.
FilterPass choose_filter_pass()
{
#ifdef PNG_X86
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & bit_SSE2)
            return filter_sse2;
    }
#endif
    return filter_plain;
}

// The PNG file around filtered scanlines; 0 when out is too small.
size_t png_wrap(libdeflate_compressor* compressor, const FrameGeometry& geometry, const uint8_t* filtered,
                size_t filtered_size, uint8_t* out, size_t out_capacity)
{
    if (out_capacity < FILE_OVERHEAD)
        return 0;
    static const uint8_t signature[SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    memcpy(out, signature, SIGNATURE_SIZE);
    uint8_t* ihdr = out + SIGNATURE_SIZE;
    put32be(ihdr + 8, static_cast<uint32_t>(geometry.width));
    put32be(ihdr + 12, static_cast<uint32_t>(geometry.height));
    ihdr[16] = 8;   // bit depth
    ihdr[17] = 2;   // truecolour
    ihdr[18] = 0;   // deflate
    ihdr[19] = 0;   // adaptive filtering
    ihdr[20] = 0;   // no interlace
    uint8_t* idat = finish_chunk(ihdr, "IHDR", IHDR_DATA);
    const size_t room = out_capacity - FILE_OVERHEAD;
    const size_t packed = libdeflate_zlib_compress(compressor, filtered, filtered_size, idat + 8,
                                                   room < PNG_CHUNK_MAX ? room : PNG_CHUNK_MAX);
    if (packed == 0)
        return 0;
    uint8_t* iend = finish_chunk(idat, "IDAT", packed);
    return static_cast<size_t>(finish_chunk(iend, "IEND", 0) - out);
}

// One frame with the given filter; png_encode uses the chosen one.
size_t png_encode_filter(uint8_t filter, libdeflate_compressor* compressor, const uint8_t* rows,
                         const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out, size_t out_capacity)
{
    const size_t filtered_size = filtered_bytes(geometry);
    if (!compressor || !rows || !filtered || !out || filtered_size == 0)
        return 0;
    choose_filter_pass()(filter, rows, static_cast<size_t>(geometry.width), static_cast<size_t>(geometry.height),
                         geometry.stride, filtered);
    return png_wrap(compressor, geometry, filtered, filtered_size, out, out_capacity);
}

constexpr uint8_t PNG_FILTER = FILTER_UP;  // see PNG_LEVEL

} // namespace

libdeflate_compressor* png_compressor_create()
{
    return libdeflate_alloc_compressor(PNG_LEVEL);
}

void png_compressor_free(libdeflate_compressor* compressor)
{
    if (compressor)
        libdeflate_free_compressor(compressor);
}

size_t png_filtered_size(const FrameGeometry& geometry)
{
    return filtered_bytes(geometry);
}

size_t png_file_bound(const FrameGeometry& geometry)
{
    const size_t filtered_size = filtered_bytes(geometry);
    if (filtered_size == 0)
        return 0;
    // The bound of any compressor this build can make, so it holds whatever level is chosen.
    const uint64_t packed = libdeflate_zlib_compress_bound(nullptr, filtered_size);
    if (packed > PNG_CHUNK_MAX || packed + FILE_OVERHEAD > INT32_MAX)
        return 0;
    return static_cast<size_t>(packed + FILE_OVERHEAD);
}

size_t png_encode(libdeflate_compressor* compressor, const uint8_t* rows, const FrameGeometry& geometry,
                  uint8_t* filtered, uint8_t* out, size_t out_capacity)
{
    return png_encode_filter(PNG_FILTER, compressor, rows, geometry, filtered, out, out_capacity);
}
