// An independent PNG reader for the encoder's tests and fuzzer: walks the
// chunks, checks every CRC with its own bitwise CRC-32, inflates the IDAT
// stream with libdeflate's decompressor, undoes all five filters and gives
// the picture back as host rows (BGR, bottom row first, padding zero).
// Accepts only what the writer must produce: 8-bit truecolour, no interlace.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <libdeflate.h>

namespace png_test {

// Works bit by bit and without a table, so it shares no code with zlib's crc32 or the encoder. The
// register starts as all ones and is inverted at the end, as PNG requires.
inline uint32_t crc32_bitwise(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Filled as decode advances, so after an error it holds only what was reached. decode appends to
// chunk_types and filter_bytes, so each call needs a fresh object.
struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<std::string> chunk_types;   // in file order
    std::vector<uint8_t> zlib;              // the IDAT chunks' data, joined
    std::vector<uint8_t> scanlines;         // as libdeflate inflates them
    std::vector<uint8_t> filter_bytes;      // one per scanline
    std::vector<uint8_t> rows;              // host layout
};

// Ties go to a, then b, then c, and the order must stay so for the filter to invert. With a=50,
// b=60, c=52, p is 58, the distances are 8, 2 and 6, and b is returned.
inline int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Empty error text on success.
inline std::string decode(const uint8_t* file, size_t size, Decoded* out)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || memcmp(file, signature, 8) != 0)
        return "no PNG signature";
    std::vector<uint8_t> zdata;
    size_t pos = 8;
    bool ended = false;
    while (!ended) {
        // 12 bytes are the length, type and CRC fields. This check also keeps size - pos - 12
        // below from wrapping.
        if (size - pos < 12)
            return "truncated chunk";
        const uint32_t length = be32(file + pos);
        if (length > 0x7FFFFFFFu || size - pos - 12 < length)
            return "chunk length past the file";
        const std::string type(reinterpret_cast<const char*>(file + pos + 4), 4);
        // The CRC covers type and data but not the length, which therefore has to be bounded
        // first.
        if (crc32_bitwise(file + pos + 4, length + 4) != be32(file + pos + 8 + length))
            return "bad CRC in " + type;
        const uint8_t* data = file + pos + 8;
        if (out->chunk_types.empty() && type != "IHDR")
            return "first chunk is not IHDR";
        out->chunk_types.push_back(type);
        if (type == "IHDR") {
            if (length != 13)
                return "IHDR length";
            out->width = be32(data);
            out->height = be32(data + 4);
            if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return "IHDR is not 8-bit truecolour, deflate, adaptive, no interlace";
            if (out->width == 0 || out->height == 0 || out->width > 0x7FFFFFFFu || out->height > 0x7FFFFFFFu)
                return "IHDR size";
        } else if (type == "IDAT") {
            zdata.insert(zdata.end(), data, data + length);
        } else if (type == "IEND") {
            if (length != 0)
                return "IEND length";
            ended = true;
        } else if (!(type[0] & 0x20)) {
            // Bit 0x20 of the first letter marks a chunk as ancillary: tEXt is skipped once its
            // CRC matches, PLTE is refused.
            return "unknown critical chunk " + type;
        }
        pos += 12 + length;
    }
    if (pos != size)
        return "bytes after IEND";
    out->zlib = zdata;
    const size_t n = size_t(out->width) * 3;
    const size_t line = n + 1;
    std::vector<uint8_t> raw(line * out->height);
    size_t got = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const libdeflate_result r = libdeflate_zlib_decompress(d, zdata.data(), zdata.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(d);
    // Given a place for the size, libdeflate also reports success for a short output, hence the
    // comparison with got.
    if (r != LIBDEFLATE_SUCCESS || got != raw.size())
        return "IDAT does not inflate to the scanlines";
    out->scanlines = raw;
    // Rounds up to 4 bytes: width 1 gives n = 3 and stride 4, width 2 gives 6 and 8.
    const size_t stride = (n + 3) & ~size_t(3);
    out->rows.assign(stride * out->height, 0);
    // The zeros in prev stand for the row above the top one.
    std::vector<uint8_t> prev(n, 0), cur(n);
    for (uint32_t y = 0; y < out->height; ++y) {
        const uint8_t* s = raw.data() + y * line;
        const uint8_t f = s[0];
        out->filter_bytes.push_back(f);
        for (size_t i = 0; i < n; ++i) {
            // Neighbours are bytes already restored, three back for the same channel; left of the
            // first pixel they count as 0.
            const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
            int v = s[1 + i];
            switch (f) {
            case 0: break;
            case 1: v += a; break;
            case 2: v += b; break;
            // The sum is an int, so 200 and 100 average to 150 without wrapping at 256.
            case 3: v += (a + b) / 2; break;
            case 4: v += paeth(a, b, c); break;
            default: return "filter type " + std::to_string(f);
            }
            // Filters add modulo 256: 250 + 10 becomes 4.
            cur[i] = uint8_t(v);
        }
        uint8_t* row = out->rows.data() + size_t(out->height - 1 - y) * stride;
        for (size_t x = 0; x < out->width; ++x) {
            row[3 * x + 0] = cur[3 * x + 2];
            row[3 * x + 1] = cur[3 * x + 1];
            row[3 * x + 2] = cur[3 * x + 0];
        }
        // The old row left in cur is harmless, since each byte is rewritten before it is read.
        prev.swap(cur);
    }
    return "";
}

} // namespace png_test
