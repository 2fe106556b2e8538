#include "writer/encode/png_encoder.h"

#include <string.h>

#include <libdeflate.h>

#include "common/byte_order.h"

namespace {

// Filter and level of the library path measured under Wine at 1080p
// (bench/png_choice.cpp): level 1 with `up` was 3.3x the GDI+ path on a
// photo-like frame and 6x on the synthetic one; level 2, paeth and zlib's
// Z_RLE or Huffman-only were all slower for files at most 1 % smaller.
constexpr int PNG_LEVEL = 1;

constexpr size_t SIGNATURE_SIZE = 8;
constexpr size_t CHUNK_OVERHEAD = 12;   // length, type, CRC
constexpr size_t IHDR_DATA = 13;
constexpr size_t IDAT_START = SIGNATURE_SIZE + CHUNK_OVERHEAD + IHDR_DATA;
constexpr size_t FILE_OVERHEAD = IDAT_START + CHUNK_OVERHEAD + CHUNK_OVERHEAD;  // IHDR, IDAT, IEND
constexpr uint64_t PNG_CHUNK_MAX = 0x7FFFFFFF;

// All scanlines (each a filter byte and RGB); 0 over INT32_MAX bytes,
// which a frame of width a multiple of 4 can just reach.
size_t filtered_bytes(const FrameGeometry& geometry)
{
    const uint64_t line = static_cast<uint64_t>(geometry.width) * 3 + 1;
    const uint64_t all = line * static_cast<uint64_t>(geometry.height);
    return all > INT32_MAX ? 0 : static_cast<size_t>(all);
}

// Writes length and type at p, the CRC after the data already at p + 8.
uint8_t* finish_chunk(uint8_t* p, const char type[4], size_t length)
{
    write_be32(p, static_cast<uint32_t>(length));
    memcpy(p + 4, type, 4);
    write_be32(p + 8 + length, libdeflate_crc32(0, p + 4, length + 4));
    return p + CHUNK_OVERHEAD + length;
}

// The room a zlib stream has in out after the other chunks; 0 when out
// cannot hold them.
size_t idat_room(size_t out_capacity)
{
    if (out_capacity < FILE_OVERHEAD)
        return 0;
    const size_t room = out_capacity - FILE_OVERHEAD;
    return room < PNG_CHUNK_MAX ? room : static_cast<size_t>(PNG_CHUNK_MAX);
}

// The signature and IHDR at out; the IDAT's data go at the result + 8.
uint8_t* png_head(const FrameGeometry& geometry, uint8_t* out)
{
    static const uint8_t signature[SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    memcpy(out, signature, SIGNATURE_SIZE);
    uint8_t* ihdr = out + SIGNATURE_SIZE;
    write_be32(ihdr + 8, static_cast<uint32_t>(geometry.width));
    write_be32(ihdr + 12, static_cast<uint32_t>(geometry.height));
    ihdr[16] = 8;   // bit depth
    ihdr[17] = 2;   // truecolour
    ihdr[18] = 0;   // deflate
    ihdr[19] = 0;   // adaptive filtering
    ihdr[20] = 0;   // no interlace
    return finish_chunk(ihdr, "IHDR", IHDR_DATA);
}

// The IDAT of `packed` bytes already at idat + 8, then IEND; the file's length.
size_t png_tail(uint8_t* out, uint8_t* idat, size_t packed)
{
    uint8_t* iend = finish_chunk(idat, "IDAT", packed);
    return static_cast<size_t>(finish_chunk(iend, "IEND", 0) - out);
}

// The PNG file around scanlines already filtered, deflated by libdeflate;
// 0 when out is too small.
size_t png_wrap(libdeflate_compressor* compressor, const FrameGeometry& geometry, const uint8_t* filtered,
                size_t filtered_size, uint8_t* out, size_t out_capacity)
{
    const size_t room = idat_room(out_capacity);
    if (room == 0)
        return 0;
    uint8_t* idat = png_head(geometry, out);
    const size_t packed = libdeflate_zlib_compress(compressor, filtered, filtered_size, idat + 8, room);
    return packed == 0 ? 0 : png_tail(out, idat, packed);
}

// libdeflate's string matches make the smaller file where the sample finds
// either of these (measured on the benchmark's frames, docs/benchmark.md
// "The choice per frame"): runs over 85 % of the bytes (a small picture on
// black came out 1.7 % larger from the own deflate at 95 %, 0.4 % smaller
// at 80 %), or over 1.5 % of the literal pixels repeating one of the 64
// before them (the own deflate's file grew by about 1.4 % for each 1 %:
// 1.001x at 1.6 %, 1.07x at 5.9 %; photo-like frames show 0.2-1.0 %).
constexpr uint64_t LIBRARY_RUN_PERCENT = 85;
constexpr uint64_t LIBRARY_REPEAT_PERMILLE = 15;

// Below this many bytes of scanlines the own deflate's code lengths (a
// few hundred bytes) outweigh what its code saves: a 17 KB frame of noise
// came out 2.2 % larger than libdeflate's stored one, 28 KB 1.4 %.
constexpr size_t LIBRARY_BELOW_BYTES = 32768;

bool library_suits(const DeflateSample& sample)
{
    return sample.run_bytes * 100 > sample.sampled_bytes * LIBRARY_RUN_PERCENT ||
           sample.repeated_pixels * 1000 > sample.literal_pixels * LIBRARY_REPEAT_PERMILLE;
}

// The path for frames with many string matches: every scanline into
// filtered, then libdeflate at level 1.
size_t library_encode(libdeflate_compressor* compressor, const uint8_t* rows, const FrameGeometry& geometry,
                      DeflateKernels kernels, size_t filtered_size, uint8_t* filtered, uint8_t* out,
                      size_t out_capacity)
{
    deflate_scanlines(rows, geometry, kernels, filtered);
    return png_wrap(compressor, geometry, filtered, filtered_size, out, out_capacity);
}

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
    // The bound of any compressor libdeflate can make, so it holds whatever
    // level is chosen; with the own deflate's slack on top, that one gives
    // up only on a frame libdeflate would store.
    const uint64_t packed = libdeflate_zlib_compress_bound(nullptr, filtered_size);
    const uint64_t file = packed + deflate_frame_slack(geometry) + FILE_OVERHEAD;
    if (packed > PNG_CHUNK_MAX || file > INT32_MAX)
        return 0;
    return static_cast<size_t>(file);
}

size_t png_encode_with(PngDeflate deflate, DeflateKernels kernels, libdeflate_compressor* compressor,
                       const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out,
                       size_t out_capacity)
{
    const size_t filtered_size = filtered_bytes(geometry);
    if (!compressor || !rows || !filtered || !out || filtered_size == 0)
        return 0;
    if (deflate == PngDeflate::own || (deflate == PngDeflate::chosen && filtered_size >= LIBRARY_BELOW_BYTES)) {
        // The own deflate uses filtered only for the scanline it is coding.
        DeflateSample sample;
        deflate_sample(rows, geometry, kernels, filtered, &sample);
        if (deflate == PngDeflate::own || !library_suits(sample)) {
            const size_t room = idat_room(out_capacity);
            if (room == 0)
                return 0;
            uint8_t* idat = png_head(geometry, out);
            const size_t packed = deflate_frame(rows, geometry, sample, kernels, filtered, idat + 8, room);
            if (packed != 0)
                return png_tail(out, idat, packed);
            // Rows outside the sample coded far worse than it: a frame that
            // hardly compresses, which libdeflate stores.
            if (deflate == PngDeflate::own)
                return 0;
        }
    }
    return library_encode(compressor, rows, geometry, kernels, filtered_size, filtered, out, out_capacity);
}

size_t png_encode(libdeflate_compressor* compressor, const uint8_t* rows, const FrameGeometry& geometry,
                  uint8_t* filtered, uint8_t* out, size_t out_capacity)
{
    return png_encode_with(PngDeflate::chosen, DeflateKernels::best, compressor, rows, geometry, filtered, out,
                           out_capacity);
}
