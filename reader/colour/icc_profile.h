// What the embedded-profile finders of every format share. Pure: compiled
// natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Profiles are big-endian; the finders read their containers' numbers too.
#include "common/byte_order.h"

// Profiles larger than this are not used (the picture shows its numbers
// as stored). Press profiles with 16-bit tables, the largest in common use,
// are 1-3 MB; a larger one is more likely damage or an attack than a
// colour space, and it is copied twice (assembly, then Little CMS's own
// copy) inside a 32-bit process next to the picture.
constexpr size_t ICC_PROFILE_MAX_BYTES = 4u << 20;

// An ICC header: the smallest a profile can be and still be one.
constexpr size_t ICC_HEADER_BYTES = 128;

// What a finder saw in the file.
enum ProfileSearch {
    PROFILE_ABSENT,     // no profile: the file's numbers are sRGB
    PROFILE_FOUND,      // the profile's bytes, whole and consistent
    PROFILE_SRGB,       // the file says sRGB without a profile (PNG sRGB chunk)
    PROFILE_UNUSABLE,   // a profile is there but broken, incomplete or too large
    PROFILE_NO_MEMORY,  // the memory to assemble it could not be had
};

// A four-character code of an ICC header or tag table ("RGB ", "desc") as
// the profile stores it.
constexpr uint32_t icc_signature(const char* text)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

// Whether the four bytes of a PNG chunk's type or a RIFF chunk's name are name's.
inline bool chunk_is(const uint8_t* type, const char* name)
{
    return memcmp(type, name, 4) == 0;
}
