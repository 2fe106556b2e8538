/*
 * Finds the EXIF orientation, 1 to 8, in a JPEG file or in a bare EXIF block. exif_orientation
 * walks the JPEG segments to the EXIF one, exif_orientation_in_tiff takes the block directly, and
 * both hand the TIFF structure to orientation_in_ifd0. Missing, cut-off or invalid data gives
 * EXIF_ORIENTATION_NONE, so callers need no error path.
 */
#include "reader/meta/exif_orientation.h"

#include <string.h>

#include "common/byte_order.h"
#include "reader/meta/jpeg_segments.h"

namespace {

constexpr uint16_t TAG_ORIENTATION = 0x0112;
// Writers store the tag as SHORT, as the standard says, or as a 32-bit
// LONG or SLONG (some phones and desktop software); readers take all three.
constexpr uint16_t TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_SLONG = 9;

// Reads numbers in the block's own byte order. Offsets count from data, the byte order mark, as
// those stored in the file do.
struct TiffBlock {
    const uint8_t* data;
    size_t size;
    bool little_endian;

    bool u16(size_t at, uint16_t* out) const
    {
        // Testing at first keeps size - at from wrapping, so an offset straight from the file can
        // be passed in. With size 8, at 7 leaves one byte and fails.
        if (at > size || size - at < 2)
            return false;
        *out = little_endian ? read_le16(data + at) : read_be16(data + at);
        return true;
    }

    bool u32(size_t at, uint32_t* out) const
    {
        if (at > size || size - at < 4)
            return false;
        *out = little_endian ? read_le32(data + at) : read_be32(data + at);
        return true;
    }
};

// The orientation entry of IFD0 in the TIFF structure that follows "Exif\0\0".
int orientation_in_ifd0(const uint8_t* data, size_t size)
{
    // The fixed TIFF header: two bytes of order mark, two of magic, four of offset to IFD0.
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
        // A SHORT fills only the first two bytes of the value field. Read as 32 bits, a big-endian
        // 6 would come out as 0x00060000.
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
        // The first orientation entry decides; one that is invalid ends the search as well.
        return static_cast<int>(value);
    }
    return EXIF_ORIENTATION_NONE;
}

}  // namespace

int exif_orientation(const uint8_t* bytes, size_t size)
{
    JpegSegmentWalk walk;
    JpegSegment segment;
    if (!jpeg_segments_start(&walk, bytes, size))
        return EXIF_ORIENTATION_NONE;
    while (jpeg_segments_next(&walk, &segment)) {
        // APP1 also carries other data, such as XMP, so the prefix is checked too and other
        // segments are passed over.
        if (segment.marker == JPEG_MARKER_APP1 && segment.payload_size >= 6 &&
            memcmp(segment.payload, "Exif\0\0", 6) == 0)
            return orientation_in_ifd0(segment.payload + 6, segment.payload_size - 6);
    }
    return EXIF_ORIENTATION_NONE;
}

int exif_orientation_in_tiff(const uint8_t* data, size_t size)
{
    if (!data)
        return EXIF_ORIENTATION_NONE;
    // The prefix is optional here, but has to be taken off, or each offset in the block would be
    // six bytes out.
    if (size >= 6 && memcmp(data, "Exif\0\0", 6) == 0)
        return orientation_in_ifd0(data + 6, size - 6);
    return orientation_in_ifd0(data, size);
}
