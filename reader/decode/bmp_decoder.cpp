#include "reader/decode/bmp_decoder.h"

#include <stdlib.h>
#include <string.h>

#include "reader/colour/icc_profile.h"
#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"
#include "common/byte_order.h"

namespace {

constexpr size_t FILE_HEADER_BYTES = 14;
constexpr uint32_t CORE_HEADER = 12;        // OS/2 1.x, BITMAPCOREHEADER
constexpr uint32_t INFO_HEADER = 40;
constexpr uint32_t V3_HEADER = 56;          // with the alpha mask
constexpr uint32_t COMPRESSION_RGB = 0, COMPRESSION_RLE8 = 1, COMPRESSION_RLE4 = 2, COMPRESSION_BITFIELDS = 3,
                   COMPRESSION_ALPHABITFIELDS = 6;
// A side no BMP writer exceeds; keeps every size computation in range.
constexpr uint32_t LARGEST_SIDE = 1u << 20;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Channel {
    uint32_t mask;
    int shift;
    uint32_t max;   // the mask shifted down; 0: no such channel
};

Channel channel_of(uint32_t mask)
{
    Channel c = {mask, 0, 0};
    if (!mask)
        return c;
    while (!((mask >> c.shift) & 1))
        ++c.shift;
    c.max = mask >> c.shift;
    return c;
}

inline uint8_t level(uint32_t pixel, const Channel& c)
{
    const uint32_t v = (pixel & c.mask) >> c.shift;
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + c.max / 2) / c.max);
}

struct Bmp {
    uint32_t width, height;     // of the picture (an icon's colour rows only)
    bool top_down;
    uint16_t bits;
    uint32_t compression;
    Channel channels[4];        // B, G, R, A for 16 and 32 bits
    bool standard_32;           // the masks of BGRX / BGRA
    const uint8_t* palette;
    uint32_t palette_count, palette_entry;
    const uint8_t* pixels;      // the stored rows, or the RLE stream
    size_t pixels_size;         // up to the file's end
    size_t row_bytes;
    bool icon;
};

bool valid_bits(uint16_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The header at dib (dib_size bytes to the file's end). pixels_at is where
// the file header says the rows start, counted from dib; 0: right after
// the palette.
bool read_dib(const uint8_t* dib, size_t dib_size, size_t pixels_at, bool icon, Bmp* bmp)
{
    *bmp = Bmp{};
    bmp->icon = icon;
    if (dib_size < 4)
        return false;
    const uint32_t header = read_le32(dib);
    if (header < CORE_HEADER || header > dib_size || header > 4096)
        return false;
    int64_t width = 0, height = 0;
    uint16_t planes = 0;
    uint32_t colours_used = 0;
    size_t masks_at = 0, masks_count = 0;
    if (header == CORE_HEADER) {
        width = u16(dib + 4);
        height = u16(dib + 6);
        planes = u16(dib + 8);
        bmp->bits = u16(dib + 10);
        bmp->palette_entry = 3;
    } else {
        if (header < 16)
            return false;
        width = static_cast<int32_t>(read_le32(dib + 4));
        height = static_cast<int32_t>(read_le32(dib + 8));
        planes = u16(dib + 12);
        bmp->bits = u16(dib + 14);
        bmp->compression = header >= 20 ? read_le32(dib + 16) : COMPRESSION_RGB;
        colours_used = header >= 36 ? read_le32(dib + 32) : 0;
        bmp->palette_entry = 4;
        // OS/2 2.x headers use 3 and 4 for Huffman and RLE24, which no
        // reader supports; their other values match Windows'.
        const bool os2 = header != INFO_HEADER && header < 52;
        if (os2 && bmp->compression > COMPRESSION_RLE4)
            return false;
        if (bmp->compression == COMPRESSION_BITFIELDS || bmp->compression == COMPRESSION_ALPHABITFIELDS) {
            masks_count = bmp->compression == COMPRESSION_ALPHABITFIELDS ? 4 : 3;
            masks_at = header >= 52 ? 40 : header;
            if (header >= V3_HEADER)
                masks_count = 4;
        } else if (header >= V3_HEADER) {
            masks_at = 40;
            masks_count = 4;
        }
    }
    if (planes != 1 || !valid_bits(bmp->bits) || width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    bmp->top_down = height < 0;
    if (height < 0)
        height = -height;
    if (icon) {
        height /= 2;
        if (height == 0 || bmp->top_down)
            return false;
    }
    if (width > LARGEST_SIDE || height > LARGEST_SIDE)
        return false;
    bmp->width = static_cast<uint32_t>(width);
    bmp->height = static_cast<uint32_t>(height);
    switch (bmp->compression) {
    case COMPRESSION_RGB: break;
    case COMPRESSION_RLE8: if (bmp->bits != 8 || bmp->top_down) return false; break;
    case COMPRESSION_RLE4: if (bmp->bits != 4 || bmp->top_down) return false; break;
    case COMPRESSION_BITFIELDS:
    case COMPRESSION_ALPHABITFIELDS: if (bmp->bits != 16 && bmp->bits != 32) return false; break;
    default: return false;   // JPEG and PNG inside a BMP: printers' formats
    }
    // Masks, where the header holds them or they follow it.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t after_header = header;
    if (masks_count) {
        if (masks_at + masks_count * 4 > dib_size)
            return false;
        for (size_t i = 0; i < masks_count; ++i)
            masks[i] = read_le32(dib + masks_at + i * 4);
        if (masks_at >= header)
            after_header = masks_at + masks_count * 4;
    }
    const bool masked = bmp->compression == COMPRESSION_BITFIELDS || bmp->compression == COMPRESSION_ALPHABITFIELDS;
    if (!masked) {
        // Without bit-fields the colours are fixed; only the alpha mask a
        // V3 or later header gives counts, for 32 bits (an icon's fourth
        // byte is always its alpha).
        const uint32_t alpha = bmp->bits == 32 && (icon || masks[3] == 0xFF000000u) ? 0xFF000000u : 0;
        if (bmp->bits == 16) {
            masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; masks[3] = 0;
        } else {
            masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF; masks[3] = alpha;
        }
    }
    if (bmp->bits == 16 || bmp->bits == 32) {
        // Red, green and blue must each be there, within the pixel, apart.
        const uint32_t within = bmp->bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            if ((masks[i] & ~within) || (i < 3 && !masks[i]))
                return false;
        if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]) ||
            ((masks[0] | masks[1] | masks[2]) & masks[3]))
            return false;
        // Stored as B, G, R, A like the handle's pixels.
        bmp->channels[0] = channel_of(masks[2]);
        bmp->channels[1] = channel_of(masks[1]);
        bmp->channels[2] = channel_of(masks[0]);
        bmp->channels[3] = channel_of(masks[3]);
        bmp->standard_32 = bmp->bits == 32 && masks[0] == 0x00FF0000u && masks[1] == 0x0000FF00u &&
                           masks[2] == 0x000000FFu && (masks[3] == 0 || masks[3] == 0xFF000000u);
    }
    // The palette, cut short where the rows begin.
    size_t palette_end = after_header;
    if (bmp->bits <= 8) {
        uint32_t count = colours_used ? colours_used : 1u << bmp->bits;
        if (count > 256)
            count = 256;
        const size_t room = pixels_at > after_header ? (pixels_at - after_header) / bmp->palette_entry
                                                    : (dib_size - after_header) / bmp->palette_entry;
        if (count > room)
            count = static_cast<uint32_t>(room);
        if (count == 0)
            return false;
        bmp->palette = dib + after_header;
        bmp->palette_count = count;
        palette_end = after_header + static_cast<size_t>(count) * bmp->palette_entry;
    } else if (colours_used && colours_used <= 256 && pixels_at == 0) {
        // A palette that 16 to 32 bits need not have, which the rows follow.
        palette_end = after_header + static_cast<size_t>(colours_used) * bmp->palette_entry;
    }
    // Rows said to start past the file's end are missing; an offset into
    // the header or the palette is a writer's slip, and the rows follow the
    // palette.
    if (pixels_at >= dib_size || palette_end > dib_size)
        return false;
    const size_t start = pixels_at >= palette_end ? pixels_at : palette_end;
    bmp->pixels = dib + start;
    bmp->pixels_size = dib_size - start;
    bmp->row_bytes = (static_cast<size_t>(bmp->width) * bmp->bits + 31) / 32 * 4;
    if (bmp->compression == COMPRESSION_RLE8 || bmp->compression == COMPRESSION_RLE4)
        return true;
    const uint64_t rows = static_cast<uint64_t>(bmp->row_bytes) * bmp->height;
    return rows <= bmp->pixels_size;
}

// The palette's colour for an index; black for an index past its end.
inline void palette_colour(const Bmp& bmp, uint32_t index, uint8_t* out)
{
    if (index < bmp.palette_count) {
        const uint8_t* entry = bmp.palette + static_cast<size_t>(index) * bmp.palette_entry;
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    } else {
        out[0] = out[1] = out[2] = 0;
    }
    out[3] = 255;
}

// One stored row into BGRA; alpha only where the header gives it.
void convert_row(const Bmp& bmp, const uint8_t* in, uint8_t* out, bool use_alpha)
{
    const uint32_t width = bmp.width;
    if (bmp.bits <= 8) {
        const uint32_t per_byte = 8 / bmp.bits, mask = (1u << bmp.bits) - 1;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shift = 8 - bmp.bits * (x % per_byte + 1);
            palette_colour(bmp, (in[x / per_byte] >> shift) & mask, out + static_cast<size_t>(x) * 4);
        }
        return;
    }
    if (bmp.bits == 24) {
        for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t pixel = bmp.bits == 16 ? u16(in + x * 2) : read_le32(in + static_cast<size_t>(x) * 4);
        for (int k = 0; k < 3; ++k)
            out[k] = level(pixel, bmp.channels[k]);
        out[3] = use_alpha ? level(pixel, bmp.channels[3]) : 255;
    }
}

// Whether any pixel has a non-zero alpha under the alpha mask.
bool any_alpha(const Bmp& bmp)
{
    const Channel& alpha = bmp.channels[3];
    if (!alpha.max || (bmp.bits != 16 && bmp.bits != 32))
        return false;
    for (uint32_t y = 0; y < bmp.height; ++y) {
        const uint8_t* row = bmp.pixels + static_cast<size_t>(y) * bmp.row_bytes;
        for (uint32_t x = 0; x < bmp.width; ++x) {
            const uint32_t pixel = bmp.bits == 16 ? u16(row + x * 2) : read_le32(row + static_cast<size_t>(x) * 4);
            if (pixel & alpha.mask)
                return true;
        }
    }
    return false;
}

// An RLE stream painted onto a transparent picture of bottom-up BGRA rows.
// False when it ends before its end-of-picture mark and its last row.
bool paint_rle(const Bmp& bmp, uint8_t* canvas)
{
    const bool rle4 = bmp.compression == COMPRESSION_RLE4;
    const uint8_t* p = bmp.pixels;
    const uint8_t* const end = bmp.pixels + bmp.pixels_size;
    uint32_t x = 0, y = 0;
    auto paint = [&](uint32_t index) {
        if (x < bmp.width && y < bmp.height)
            palette_colour(bmp, index, canvas + (static_cast<size_t>(y) * bmp.width + x) * 4);
        ++x;
    };
    while (y < bmp.height) {
        if (end - p < 2)
            return false;
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count) {
            for (uint32_t i = 0; i < count && x < bmp.width; ++i)
                paint(rle4 ? (i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {           // end of line
            x = 0;
            ++y;
        } else if (value == 1) {    // end of picture
            return true;
        } else if (value == 2) {    // delta: pixels skipped stay undefined
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
        } else {                    // a run of literal indices, padded to 16 bits
            const size_t bytes = rle4 ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (static_cast<size_t>(end - p) < bytes)
                return false;
            for (uint32_t i = 0; i < value; ++i)
                paint(rle4 ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            p += static_cast<size_t>(end - p) < padded ? bytes : padded;
        }
    }
    return true;
}

bool decode_dib(const Bmp& bmp, const EmbeddedProfile& profile, PixelTarget* target, DecodeError* error)
{
    RowSink* sink = prepare_sink(target, {bmp.width, bmp.height, EXIF_ORIENTATION_NONE,
                                          {profile.data, profile.size, COLOUR_SOURCE_RGB, COLOUR_ORDER_BGR}},
                                 error);
    if (!sink)
        return false;
    if (bmp.compression == COMPRESSION_RLE8 || bmp.compression == COMPRESSION_RLE4) {
        const size_t bytes = static_cast<size_t>(bmp.width) * bmp.height * 4;
        uint8_t* canvas = static_cast<uint8_t*>(calloc(bytes, 1));
        if (!canvas) {
            decode_error_set(error, "no memory for the RLE picture");
            return false;
        }
        const bool painted = paint_rle(bmp, canvas);
        const ptrdiff_t stride = static_cast<ptrdiff_t>(bmp.width) * 4;
        const bool put = painted && row_sink_put(sink, PIXELS_BGRA32, 0, bmp.height,
                                                 canvas + static_cast<size_t>(bmp.height - 1) * bmp.width * 4, -stride);
        free(canvas);
        if (!painted)
            decode_error_set(error, "the RLE data end before the picture does");
        else if (!put)
            decode_error_set(error, "no room for a strip of converted rows");
        return put;
    }
    // Bottom-up files store the picture's top row last.
    const uint8_t* top = bmp.top_down ? bmp.pixels : bmp.pixels + bmp.row_bytes * (bmp.height - 1);
    const ptrdiff_t stride = bmp.top_down ? static_cast<ptrdiff_t>(bmp.row_bytes) : -static_cast<ptrdiff_t>(bmp.row_bytes);
    const bool alpha = any_alpha(bmp);
    PixelLayout direct = PIXEL_LAYOUTS;
    if (bmp.bits == 24)
        direct = PIXELS_BGR24;
    else if (bmp.standard_32)
        direct = alpha ? PIXELS_BGRA32 : PIXELS_BGRX32;
    if (direct != PIXEL_LAYOUTS && !bmp.icon)
        return row_sink_put(sink, direct, 0, bmp.height, top, stride) ||
               (decode_error_set(error, "no room for a strip of converted rows"), false);
    // An icon's AND mask follows its colour rows, bottom-up like them.
    const size_t mask_row = (static_cast<size_t>(bmp.width) + 31) / 32 * 4;
    const size_t colour_bytes = bmp.row_bytes * bmp.height;
    const bool masked = bmp.icon && !alpha && bmp.pixels_size - colour_bytes >= mask_row * bmp.height;
    const uint8_t* mask_top = bmp.pixels + colour_bytes + mask_row * (bmp.height - 1);
    return fill_in_strips(sink, PIXELS_BGRA32, error, [&](const RowBatch& batch) {
        for (uint32_t i = 0; i < batch.count; ++i) {
            const uint32_t y = batch.first_row + i;
            uint8_t* out = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
            convert_row(bmp, top + static_cast<ptrdiff_t>(y) * stride, out, alpha);
            if (!masked)
                continue;
            const uint8_t* mask = mask_top - static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(mask_row);
            for (uint32_t x = 0; x < bmp.width; ++x)
                if (mask[x / 8] & (0x80 >> (x % 8)))
                    out[static_cast<size_t>(x) * 4 + 3] = 0;
        }
        return true;
    });
}

// A DIB without its file header: Windows' own header sizes only, so that
// no other format's first bytes pass for one.
bool plain_dib(const uint8_t* bytes, size_t size, Bmp* bmp)
{
    if (size < INFO_HEADER)
        return false;
    const uint32_t header = read_le32(bytes);
    if (header != INFO_HEADER && header != 52 && header != V3_HEADER && header != 108 && header != 124)
        return false;
    return read_dib(bytes, size, 0, false, bmp);
}

bool file_bmp(const uint8_t* bytes, size_t size, Bmp* bmp)
{
    if (size < FILE_HEADER_BYTES + CORE_HEADER || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const size_t offset = read_le32(bytes + 10);
    const size_t pixels_at = offset > FILE_HEADER_BYTES ? offset - FILE_HEADER_BYTES : 0;
    return read_dib(bytes + FILE_HEADER_BYTES, size - FILE_HEADER_BYTES, pixels_at, false, bmp);
}

}  // namespace

// Every file with a BMP's signature and room for a header is this
// decoder's to read or refuse: none goes on to the platform's decoder.
bool bmp_recognises(const uint8_t* bytes, size_t size)
{
    Bmp bmp;
    return bytes && ((size >= FILE_HEADER_BYTES + 4 && bytes[0] == 'B' && bytes[1] == 'M') || plain_dib(bytes, size, &bmp));
}

bool bmp_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    Bmp bmp;
    const bool with_file_header = file_bmp(bytes, size, &bmp);
    if (!with_file_header && !plain_dib(bytes, size, &bmp)) {
        decode_error_set(error, "not a BMP the reader knows, or its rows leave the file");
        return false;
    }
    // A V5 header's profile lies in the file's bytes: nothing to release.
    EmbeddedProfile profile = {};
    if (with_file_header)
        embedded_profile_bmp(bytes, size, &profile);
    return decode_dib(bmp, profile, target, error);
}

bool bmp_decode_icon_dib(const uint8_t* dib, size_t size, PixelTarget* target, DecodeError* error)
{
    Bmp bmp;
    if (!read_dib(dib, size, 0, true, &bmp) || bmp.compression == COMPRESSION_RLE8 ||
        bmp.compression == COMPRESSION_RLE4) {
        decode_error_set(error, "an icon picture the reader does not know, or its rows leave the file");
        return false;
    }
    return decode_dib(bmp, EmbeddedProfile{}, target, error);
}
