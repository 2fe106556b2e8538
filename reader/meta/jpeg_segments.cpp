/*
 * Steps through a JPEG's marker segments with a cursor kept in the walk: the start sets it past
 * the two start-of-image bytes, and each successful call after that hands out one segment and
 * moves the cursor behind it.
 */
#include "reader/meta/jpeg_segments.h"

#include "common/byte_order.h"

namespace {

constexpr uint8_t MARKER_SOS = 0xDA;
constexpr uint8_t MARKER_EOI = 0xD9;

}  // namespace

bool jpeg_segments_start(JpegSegmentWalk* walk, const uint8_t* bytes, size_t size)
{
    *walk = JpegSegmentWalk{bytes, 0, 0};
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    *walk = JpegSegmentWalk{bytes, size, 2};
    return true;
}

bool jpeg_segments_next(JpegSegmentWalk* walk, JpegSegment* segment)
{
    const uint8_t* bytes = walk->bytes;
    const size_t size = walk->size;
    size_t at = walk->at;
    for (;;) {
        while (at < size && bytes[at] != 0xFF)
            ++at;
        while (at < size && bytes[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uint8_t marker = bytes[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;   // a stuffed byte or a marker without a length
        if (marker == MARKER_SOS || marker == MARKER_EOI || size - at < 2)
            break;
        // The length counts its own two bytes: with at 4 and a length of 16, the payload is the 14
        // bytes from 6 and the walk goes on at 20.
        const size_t length = read_be16(bytes + at);
        if (length < 2 || length > size - at)
            break;
        *segment = JpegSegment{marker, bytes + at + 2, length - 2};
        walk->at = at + length;
        return true;
    }
    // Later calls then have nothing left to scan and return false again.
    walk->at = size;    // the walk ends here
    return false;
}
