// The ICC profile a file embeds, as one run of bytes for the colour
// transform: found by the finder of the file's format, put together from
// its pieces where the format splits or compresses it. Pure apart from its
// heap (colour_memory.h): compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct EmbeddedProfile {
    const uint8_t* data;    // null: nothing to convert (no profile, sRGB declared, or one
                            // too damaged or too large to use)
    size_t size;
    uint8_t* assembled;     // the block data lies in, when the bytes were put together
};

// Each takes the whole file's bytes and fills profile; data may point into
// them. False, with profile empty, only when the memory to put the profile
// together could not be had.
bool embedded_profile_jpeg(const uint8_t* file, size_t size, EmbeddedProfile* profile);
bool embedded_profile_png(const uint8_t* file, size_t size, EmbeddedProfile* profile);
bool embedded_profile_webp(const uint8_t* file, size_t size, EmbeddedProfile* profile);
// A PNG's profile from the bytes libspng inflated from its iCCP chunk
// (null: it kept none), by embedded_profile_png's rules: profile->data
// points into them, nothing is allocated.
void embedded_profile_png_inflated(const uint8_t* file, size_t size, const uint8_t* inflated, size_t inflated_size,
                                   EmbeddedProfile* profile);
bool embedded_profile_bmp(const uint8_t* file, size_t size, EmbeddedProfile* profile);

// Frees what was assembled and empties profile; does nothing for an empty one.
void embedded_profile_release(EmbeddedProfile* profile);
