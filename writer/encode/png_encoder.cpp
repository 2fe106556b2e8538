#include "writer/encode/png_encoder.h"

#include <string.h>

#include <libdeflate.h>

#include "common/byte_order.h"

namespace {

// libdeflate's level, with `up` on every row: the fastest of the options
// measured (docs/benchmark.md, "PNG options") for files within 1 % of
// the slower ones'.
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

// A chunk's length and type into the 8 bytes before data, its CRC into
// the 4 after.
void frame_chunk(uint8_t* data, const char type[4], size_t length)
{
    finish_chunk(data - 8, type, length);
}

// The own deflate's pieces as IDAT chunks, each in one write.
struct IdatSink {
    PngWriter writer;
    size_t written;
};

bool put_idat(void* context, uint8_t* piece, size_t size)
{
    IdatSink* sink = static_cast<IdatSink*>(context);
    frame_chunk(piece, "IDAT", size);
    sink->written += size + CHUNK_OVERHEAD;
    return sink->writer.write(sink->writer.context, piece - 8, size + CHUNK_OVERHEAD);
}

// A whole file in memory, refused once it would not fit.
struct MemoryFile {
    uint8_t* out;
    size_t capacity;
    size_t used;
};

bool put_in_memory(void* context, const uint8_t* data, size_t size)
{
    MemoryFile* file = static_cast<MemoryFile*>(context);
    if (size > file->capacity - file->used)
        return false;
    memcpy(file->out + file->used, data, size);
    file->used += size;
    return true;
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

size_t png_scanlines_size(const FrameGeometry& geometry)
{
    return filtered_bytes(geometry);
}

size_t png_filtered_size(const FrameGeometry& geometry)
{
    const size_t scanlines = filtered_bytes(geometry);
    const size_t stream = deflate_stream_buffer_size(geometry);
    if (scanlines == 0 || stream == 0)
        return 0;
    return scanlines > stream ? scanlines : stream;
}

size_t png_file_bound(const FrameGeometry& geometry)
{
    const size_t filtered_size = filtered_bytes(geometry);
    if (filtered_size == 0)
        return 0;
    // The bound of any compressor libdeflate can make, so it holds whatever
    // level is chosen; with a piece of the own deflate's and an IDAT's
    // overhead for every piece on top, that one fits too unless it codes
    // the frame worse than libdeflate stores it.
    const uint64_t packed = libdeflate_zlib_compress_bound(nullptr, filtered_size);
    const uint64_t pieces = filtered_size / DEFLATE_PIECE_TARGET + 1;
    const uint64_t file = packed + deflate_stream_buffer_size(geometry) + pieces * CHUNK_OVERHEAD + FILE_OVERHEAD;
    if (packed > PNG_CHUNK_MAX || file > INT32_MAX)
        return 0;
    return static_cast<size_t>(file);
}

size_t png_stream_own(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                      uint8_t* buffer, PngWriter writer)
{
    uint8_t head[IDAT_START];
    png_head(geometry, head);
    if (!writer.write(writer.context, head, IDAT_START))
        return 0;
    IdatSink idat = {writer, 0};
    if (!deflate_stream(rows, geometry, sample, buffer, DeflateSink{put_idat, &idat}))
        return 0;
    uint8_t iend[CHUNK_OVERHEAD];
    finish_chunk(iend, "IEND", 0);
    if (!writer.write(writer.context, iend, CHUNK_OVERHEAD))
        return 0;
    return IDAT_START + idat.written + CHUNK_OVERHEAD;
}

size_t png_own_file(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                    uint8_t* buffer, uint8_t* out, size_t out_capacity)
{
    MemoryFile file = {out, out_capacity, 0};
    return png_stream_own(rows, geometry, sample, buffer, PngWriter{put_in_memory, &file});
}

size_t png_library_file(libdeflate_compressor* compressor, const FrameGeometry& geometry,
                        const uint8_t* scanlines, uint8_t* out, size_t out_capacity)
{
    const size_t room = idat_room(out_capacity);
    const size_t scanlines_size = filtered_bytes(geometry);
    if (room == 0 || scanlines_size == 0 || !compressor)
        return 0;
    uint8_t* idat = png_head(geometry, out);
    const size_t packed = libdeflate_zlib_compress(compressor, scanlines, scanlines_size, idat + 8, room);
    return packed == 0 ? 0 : png_tail(out, idat, packed);
}

size_t png_library_bytes(libdeflate_compressor* compressor, const uint8_t* scanlines, size_t size, uint8_t* out,
                         size_t out_capacity)
{
    return compressor ? libdeflate_zlib_compress(compressor, scanlines, size, out, out_capacity) : 0;
}

size_t png_encode_with(PngDeflate deflate, libdeflate_compressor* compressor,
                       const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered, uint8_t* out,
                       size_t out_capacity)
{
    if (!rows || !filtered || !out || filtered_bytes(geometry) == 0)
        return 0;
    if (deflate == PngDeflate::library) {
        deflate_scanlines(rows, geometry, filtered);
        return png_library_file(compressor, geometry, filtered, out, out_capacity);
    }
    DeflateSample sample;
    deflate_sample(rows, geometry, filtered, &sample);
    return png_own_file(rows, geometry, sample, filtered, out, out_capacity);
}
