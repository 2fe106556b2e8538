// The colour an nclx box (ISO/IEC 23091-2 code points, as HEIF and AVIF
// files declare it) gives the decoded RGB samples, as an ICC profile built
// with Little CMS for the colour path to convert to sRGB. sRGB and BT.709
// primaries with an SDR transfer need none: their numbers are shown as
// sRGB's. PQ and HLG are not tone-mapped: their light is cut at SDR's
// reference white (203 cd/m2 for PQ, 75 % signal for HLG). Pure apart from
// its heap (colour_memory.h): compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum NclxVerdict {
    NCLX_AS_SRGB,       // no conversion: the numbers are sRGB's
    NCLX_PROFILE,       // *profile (from colour_alloc, for colour_free) describes them
    NCLX_NO_MEMORY,     // the heap failed
};

// The profile for the primaries and transfer code points.
NclxVerdict nclx_profile_build(int primaries, int transfer, uint8_t** profile, size_t* size);
