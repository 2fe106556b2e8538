// Finds the ICC profile of a JPEG file held in memory: the APP2
// "ICC_PROFILE" segments before the first scan, which carry the profile in
// numbered pieces (one segment holds at most 65,519 bytes of it). Pure and
// bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/colour/icc_profile.h"

constexpr unsigned JPEG_ICC_MAX_PIECES = 255;

// The pieces in sequence order, pointing into the file's bytes.
struct JpegIccPieces {
    const uint8_t* data[JPEG_ICC_MAX_PIECES];
    size_t size[JPEG_ICC_MAX_PIECES];
    unsigned count;
    size_t total;   // the profile's bytes, all pieces together
};

// PROFILE_FOUND with the pieces when every segment names the same piece
// count, each number from 1 to that count appears exactly once, the
// profile is not empty and at most ICC_PROFILE_MAX_BYTES. PROFILE_ABSENT
// when there is no such segment (or the bytes are not a JPEG), and
// PROFILE_REFUSED for anything else: a piece missing, doubled, out of range,
// a count that differs, a segment too short for its numbers (all
// REASON_MALFORMED), a profile over the limit (REASON_TOO_LARGE). Reads
// nothing outside bytes[0, size).
ProfileSearch jpeg_icc_pieces(const uint8_t* bytes, size_t size, JpegIccPieces* pieces, Status* status);

// Copies the pieces, in order, into out[0, pieces.total). False, copying
// nothing, when out_size is smaller.
bool jpeg_icc_gather(const JpegIccPieces& pieces, uint8_t* out, size_t out_size);
