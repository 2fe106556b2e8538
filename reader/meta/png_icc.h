// Finds the colour space of a PNG file held in memory: an sRGB chunk, or
// the zlib-compressed ICC profile of an iCCP chunk, before the first image
// data. Pure and bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/colour/icc_profile.h"

// The iCCP chunk's compressed profile, pointing into the file's bytes.
struct PngIcc {
    const uint8_t* compressed;
    size_t compressed_size;
};

// PROFILE_SRGB when a whole sRGB chunk comes before the image data (it wins
// over an iCCP chunk: the file says sRGB), PROFILE_FOUND with the first
// iCCP chunk's compressed stream, a refusal when that chunk is
// damaged (bad CRC, no name, unknown compression: PROFILE_REFUSED,
// REASON_MALFORMED in status), PROFILE_ABSENT when
// neither is there or the bytes are not a PNG. Reads nothing outside
// bytes[0, size).
ProfileSearch png_icc_find(const uint8_t* bytes, size_t size, PngIcc* found, Status* status);

// The profile in the bytes libspng inflated from the iCCP chunk that
// png_icc_find found: PROFILE_FOUND with its size as its header declares it
// (at least a header, at most ICC_PROFILE_MAX_BYTES and no more than was
// inflated; what follows is not the profile's), PROFILE_REFUSED otherwise
// (REASON_TOO_LARGE over the limit, else REASON_MALFORMED).
// Reads nothing outside inflated[0, inflated_size); inflated may be null.
ProfileSearch png_icc_inflated(const uint8_t* inflated, size_t inflated_size, size_t* profile_size, Status* status);

// The profile inflated into a block from colour_alloc, exactly as long as
// its header says (at least a header, at most ICC_PROFILE_MAX_BYTES), which
// the caller frees with colour_free; what the stream holds past that size
// is not read. PROFILE_REFUSED, with nothing allocated, when the stream is
// damaged or ends before it (REASON_MALFORMED), declares a size out of
// those bounds (REASON_MALFORMED or REASON_TOO_LARGE), or when zlib's
// state or the block cannot be had (REASON_NO_MEMORY).
ProfileSearch png_icc_inflate(const PngIcc& found, uint8_t** profile, size_t* profile_size, Status* status);
