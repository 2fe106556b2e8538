#include "reader/meta/exif_orientation.h"

#include <string.h>

namespace {

constexpr uint16_t TAG_ORIENTATION = 0x0112;
// Writers store the tag as SHORT, as the standard says, or as a 32-bit
// LONG or SLONG (some phones and desktop software); readers take all three.
constexpr uint16_t TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_SLONG = 9;

struct TiffBlock {
    const uint8_t* data;
    size_t size;
    bool little_endian;

    bool u16(size_t at, uint16_t* out) const
    {
        if (at > size || size - at < 2)
            return false;
        const uint8_t* p = data + at;
        *out = little_endian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                             : static_cast<uint16_t>(p[0] << 8 | p[1]);
        return true;
    }

    bool u32(size_t at, uint32_t* out) const
    {
        if (at > size || size - at < 4)
            return false;
        const uint8_t* p = data + at;
        *out = little_endian
                   ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                   : static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
        return true;
    }
};

// The orientation entry of IFD0 in the TIFF structure that follows "Exif\0\0".
int orientation_in_ifd0(const uint8_t* data, size_t size)
{
    if (size < 8)
        return EXIF_ORIENTATION_NONE;
    TiffBlock tiff = {data, size, false};
    if (memcmp(data, "II", 2) == 0)
        tiff.little_endian = true;
    else if (memcmp(data, "MM", 2) != 0)
        return EXIF_ORIENTATION_NONE;
    uint16_t magic = 0;
    uint32_t ifd = 0;
    uint16_t entries = 0;
    if (!tiff.u16(2, &magic) || magic != 42 || !tiff.u32(4, &ifd) || !tiff.u16(ifd, &entries))
        return EXIF_ORIENTATION_NONE;
    for (uint32_t i = 0; i < entries; ++i) {
        // ifd < size and i < 65536, so the sum cannot wrap.
        const size_t entry = static_cast<size_t>(ifd) + 2 + static_cast<size_t>(i) * 12;
        uint16_t tag = 0, type = 0;
        uint32_t count = 0;
        if (!tiff.u16(entry, &tag) || !tiff.u16(entry + 2, &type) || !tiff.u32(entry + 4, &count))
            return EXIF_ORIENTATION_NONE;
        if (tag != TAG_ORIENTATION)
            continue;
        uint32_t value = 0;
        if (type == TYPE_SHORT) {
            uint16_t short_value = 0;
            if (!tiff.u16(entry + 8, &short_value))
                return EXIF_ORIENTATION_NONE;
            value = short_value;
        } else if ((type != TYPE_LONG && type != TYPE_SLONG) || !tiff.u32(entry + 8, &value)) {
            return EXIF_ORIENTATION_NONE;
        }
        // A negative SLONG reads as a value far above 8.
        if (count != 1 || value < 1 || value > 8)
            return EXIF_ORIENTATION_NONE;
        return static_cast<int>(value);
    }
    return EXIF_ORIENTATION_NONE;
}

}  // namespace

int exif_orientation(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return EXIF_ORIENTATION_NONE;
    size_t at = 2;
    for (;;) {
        if (size - at < 2 || bytes[at] != 0xFF)
            return EXIF_ORIENTATION_NONE;
        uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {   // fill byte before a marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;           // markers without a length
        if (marker == 0xDA || marker == 0xD9)
            return EXIF_ORIENTATION_NONE;  // image data or end: no tag before it
        if (size - at < 2)
            return EXIF_ORIENTATION_NONE;
        const size_t length = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2 || length > size - at)
            return EXIF_ORIENTATION_NONE;
        const uint8_t* payload = bytes + at + 2;
        const size_t payload_size = length - 2;
        if (marker == 0xE1 && payload_size >= 6 && memcmp(payload, "Exif\0\0", 6) == 0)
            return orientation_in_ifd0(payload + 6, payload_size - 6);
        at += length;
    }
}

int exif_orientation_in_tiff(const uint8_t* data, size_t size)
{
    if (!data)
        return EXIF_ORIENTATION_NONE;
    if (size >= 6 && memcmp(data, "Exif\0\0", 6) == 0)
        return orientation_in_ifd0(data + 6, size - 6);
    return orientation_in_ifd0(data, size);
}
