/*
 * Collects the numbered profile pieces of a JPEG and joins them in two steps. The search walks the
 * segments once, files each tagged APP2 payload under its number and then judges the set as a
 * whole; the gather copies the accepted pieces into one buffer. The pieces point into the file's
 * bytes, so those must stay in place until the gather is done.
 */
#include "reader/meta/jpeg_icc.h"

#include <string.h>

#include "reader/meta/jpeg_segments.h"

namespace {

// "ICC_PROFILE\0", then the piece's number and the piece count.
constexpr uint8_t ICC_TAG[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t ICC_OVERHEAD = sizeof ICC_TAG + 2;

// Takes one APP2 payload that starts with the tag into pieces; false when it
// breaks the numbering.
bool take_piece(const uint8_t* payload, size_t payload_size, unsigned* declared, JpegIccPieces* pieces)
{
    if (payload_size < ICC_OVERHEAD)
        return false;
    const unsigned number = payload[sizeof ICC_TAG];
    const unsigned count = payload[sizeof ICC_TAG + 1];
    if (*declared == 0)
        *declared = count;
    // A non-null slot marks a number already taken, which relies on the slots being cleared before
    // the walk. Numbers start at 1, so piece 2 of 3 goes to slot 1; both values are single bytes,
    // so the highest slot is 254.
    if (count == 0 || count != *declared || number == 0 || number > count || pieces->data[number - 1])
        return false;
    pieces->data[number - 1] = payload + ICC_OVERHEAD;
    pieces->size[number - 1] = payload_size - ICC_OVERHEAD;
    return true;
}

ProfileSearch verdict(unsigned declared, bool broken, JpegIccPieces* pieces, Status* status)
{
    // A count of 0, or a payload too short for its numbers, breaks the set while declared is still
    // 0, so a zero alone does not mean that no profile segment was there.
    if (declared == 0 && !broken)
        return PROFILE_ABSENT;
    if (broken)
        return profile_refused(status, REASON_MALFORMED, "a profile piece doubled, out of range or of another count");
    size_t total = 0;
    for (unsigned i = 0; i < declared; ++i) {
        if (!pieces->data[i])
            return profile_refused(status, REASON_MALFORMED, "a profile piece missing");
        total += pieces->size[i];   // at most 255 * 65,519: no wrap
    }
    if (total == 0)
        return profile_refused(status, REASON_MALFORMED, "a profile of empty pieces");
    if (total > ICC_PROFILE_MAX_BYTES)
        return profile_size_refused(status, total);
    pieces->count = declared;
    pieces->total = total;
    return PROFILE_FOUND;
}

}  // namespace

ProfileSearch jpeg_icc_pieces(const uint8_t* bytes, size_t size, JpegIccPieces* pieces, Status* status)
{
    memset(pieces, 0, sizeof *pieces);
    JpegSegmentWalk walk;
    JpegSegment segment;
    if (!jpeg_segments_start(&walk, bytes, size))
        return PROFILE_ABSENT;
    unsigned declared = 0;
    bool broken = false;
    // The profile comes before the image data.
    while (!broken && jpeg_segments_next(&walk, &segment)) {
        if (segment.marker == JPEG_MARKER_APP2 && segment.payload_size >= sizeof ICC_TAG &&
            memcmp(segment.payload, ICC_TAG, sizeof ICC_TAG) == 0)
            broken = !take_piece(segment.payload, segment.payload_size, &declared, pieces);
    }
    const ProfileSearch found = verdict(declared, broken, pieces, status);
    // A refusal can come after some pieces were stored; clearing them leaves the caller no partial
    // set.
    if (found != PROFILE_FOUND)
        memset(pieces, 0, sizeof *pieces);
    return found;
}

bool jpeg_icc_gather(const JpegIccPieces& pieces, uint8_t* out, size_t out_size)
{
    if (!out || pieces.count > JPEG_ICC_MAX_PIECES)
        return false;
    size_t total = 0;
    for (unsigned i = 0; i < pieces.count; ++i) {
        if (!pieces.data[i] || pieces.size[i] > ICC_PROFILE_MAX_BYTES)
            return false;
        total += pieces.size[i];    // at most 255 pieces of at most 4 MiB: no wrap
    }
    // The copy below has no bounds check of its own. Both checks come before the first byte is
    // written, so a false return leaves out untouched.
    if (total != pieces.total || total > out_size)
        return false;
    for (unsigned i = 0; i < pieces.count; ++i) {
        memcpy(out, pieces.data[i], pieces.size[i]);
        out += pieces.size[i];
    }
    return true;
}
