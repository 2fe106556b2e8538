// PNG files made by hand for the native tests: chunks with their CRC, zlib
// streams, and a 1 x 1 picture's header before given chunks.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <zlib.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t v)
{
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

inline Bytes chunk(const char* type, const Bytes& data, bool good_crc = true)
{
    Bytes c;
    put32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(4 + data.size()));
    put32(c, static_cast<uint32_t>(good_crc ? crc : crc ^ 1));
    return c;
}

inline Bytes deflated(const Bytes& data)
{
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), data.size()), Z_OK);
    out.resize(size);
    return out;
}

// The signature and a 1 x 1 8-bit header of the colour type (0: grey,
// 2: RGB), then the chunks as given: image data and end only if they are.
inline Bytes png_with(const std::vector<Bytes>& chunks, uint8_t colour_type = 0)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, 1);
    put32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    const Bytes head = chunk("IHDR", ihdr);
    png.insert(png.end(), head.begin(), head.end());
    for (const Bytes& c : chunks)
        png.insert(png.end(), c.begin(), c.end());
    return png;
}
