#include "reader/decode/bmp_decoder.h"

#include <string.h>

#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"
#include "common/byte_order.h"

namespace {

constexpr size_t FILE_HEADER_BYTES = 14;
// BITMAPV3INFOHEADER: BITMAPINFOHEADER and the four masks, alpha last.
constexpr uint32_t INFO_WITH_ALPHA_MASK_BYTES = 56;
constexpr uint32_t COMPRESSION_RGB = 0;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct AlphaBmp {
    uint32_t width, height;
    bool top_down;
    size_t pixels_at;
};

// The header's fields when they describe a file of this kind whose rows all
// lie inside the file.
bool read_header(const uint8_t* bytes, size_t size, AlphaBmp* bmp)
{
    if (!bytes || size < FILE_HEADER_BYTES + INFO_WITH_ALPHA_MASK_BYTES || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint8_t* info = bytes + FILE_HEADER_BYTES;
    const uint32_t info_bytes = read_le32(info);
    const int32_t width = static_cast<int32_t>(read_le32(info + 4));
    const int32_t height = static_cast<int32_t>(read_le32(info + 8));
    const uint32_t compression = read_le32(info + 16);
    if (info_bytes < INFO_WITH_ALPHA_MASK_BYTES || info_bytes > size - FILE_HEADER_BYTES || u16(info + 12) != 1 ||
        u16(info + 14) != 32 || (compression != COMPRESSION_RGB && compression != COMPRESSION_BITFIELDS))
        return false;
    if (read_le32(info + 52) != 0xFF000000u)
        return false;
    if (compression == COMPRESSION_BITFIELDS &&
        (read_le32(info + 40) != 0x00FF0000u || read_le32(info + 44) != 0x0000FF00u || read_le32(info + 48) != 0x000000FFu))
        return false;
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    bmp->width = static_cast<uint32_t>(width);
    bmp->top_down = height < 0;
    bmp->height = static_cast<uint32_t>(height < 0 ? -height : height);
    bmp->pixels_at = read_le32(bytes + 10);
    const uint64_t rows_bytes = static_cast<uint64_t>(bmp->width) * 4 * bmp->height;
    return bmp->pixels_at <= size && rows_bytes <= size - bmp->pixels_at;
}

}  // namespace

bool bmp_alpha_recognises(const uint8_t* bytes, size_t size)
{
    AlphaBmp bmp;
    return read_header(bytes, size, &bmp);
}

bool bmp_alpha_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    AlphaBmp bmp;
    if (!read_header(bytes, size, &bmp)) {
        decode_error_set(error, "not a 32-bit BMP with an alpha mask, or its rows leave the file");
        return false;
    }
    const uint8_t* pixels = bytes + bmp.pixels_at;
    const size_t row_bytes = static_cast<size_t>(bmp.width) * 4;
    bool any_alpha = false;
    for (size_t i = 3; i < row_bytes * bmp.height && !any_alpha; i += 4)
        any_alpha = pixels[i] != 0;
    // A V5 header's profile lies in the file's bytes: nothing to release.
    EmbeddedProfile profile;
    embedded_profile_bmp(bytes, size, &profile);
    RowSink* sink = prepare_sink(target, {bmp.width, bmp.height, EXIF_ORIENTATION_NONE,
                                          {profile.data, profile.size, COLOUR_SOURCE_RGB, COLOUR_ORDER_BGR}},
                                 error);
    if (!sink)
        return false;
    // Bottom-up files store the picture's top row last.
    const uint8_t* top = bmp.top_down ? pixels : pixels + row_bytes * (bmp.height - 1);
    const ptrdiff_t stride = bmp.top_down ? static_cast<ptrdiff_t>(row_bytes) : -static_cast<ptrdiff_t>(row_bytes);
    return row_sink_put(sink, any_alpha ? PIXELS_BGRA32 : PIXELS_BGRX32, 0, bmp.height, top, stride);
}
