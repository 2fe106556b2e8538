// Finds the colour space a BMP file held in memory declares in its
// BITMAPV5HEADER: an embedded ICC profile, or sRGB. Read here rather than
// asked of GDI+, which under Wine reports no profile for BMP files while
// Windows' may: the same file must give the same pixels on both. Pure and
// bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/colour/icc_profile.h"

// PROFILE_FOUND with the profile's bytes (pointing into the file's) for a
// V5 header of type PROFILE_EMBEDDED whose profile lies inside the file
// and holds a header to ICC_PROFILE_MAX_BYTES; PROFILE_SRGB for the types
// LCS_sRGB and LCS_WINDOWS_COLOR_SPACE; PROFILE_REFUSED for an embedded
// profile out of those bounds (REASON_TOO_LARGE over the limit, else
// REASON_MALFORMED); PROFILE_ABSENT for anything else (older
// headers, calibrated endpoints, a profile linked by file name, bytes that
// are not a BMP). Reads nothing outside bytes[0, size).
ProfileSearch bmp_icc_find(const uint8_t* bytes, size_t size, const uint8_t** profile, size_t* profile_size,
                           Status* status);
