// Finds the ICC profile of a WebP file held in memory: the ICCP chunk of
// the extended format, announced by the VP8X chunk's flag and placed
// before the image data. Pure and bounds-checked: compiled natively for
// tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/colour/icc_profile.h"

// PROFILE_FOUND with the profile's bytes (pointing into the file's) when
// the flag is set and an ICCP chunk of at least a header and at most
// ICC_PROFILE_MAX_BYTES comes before the image data; PROFILE_REFUSED when
// the flag is set but no such chunk is there (REASON_MALFORMED, or
// REASON_TOO_LARGE for a chunk over the limit); PROFILE_ABSENT for a file
// without the flag (simple lossy or lossless files have no VP8X chunk) and
// for bytes that are not a WebP file. Reads nothing outside bytes[0, size).
ProfileSearch webp_icc_find(const uint8_t* bytes, size_t size, const uint8_t** profile, size_t* profile_size,
                            Status* status);
