// What the embedded-profile finders of every format share. Pure: compiled
// natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Profiles are big-endian; the finders read their containers' numbers too.
#include "common/byte_order.h"
#include "common/status.h"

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
    PROFILE_REFUSED,    // a profile is there but cannot be used; the finder's
                        // status says why: REASON_MALFORMED (broken or
                        // incomplete), REASON_TOO_LARGE (over
                        // ICC_PROFILE_MAX_BYTES), REASON_NO_MEMORY (the memory
                        // to assemble it could not be had)
};

// PROFILE_REFUSED, with the reason and the detail in status (when given).
inline ProfileSearch profile_refused(Status* status, Reason reason, const char* detail)
{
    status_set(status, reason, "%s", detail);
    return PROFILE_REFUSED;
}

// A profile's size refused: shorter than a header, or over the limit.
inline ProfileSearch profile_size_refused(Status* status, size_t size)
{
    return size > ICC_PROFILE_MAX_BYTES ? profile_refused(status, REASON_TOO_LARGE, "a profile over the size limit")
                                        : profile_refused(status, REASON_MALFORMED, "a profile shorter than its header");
}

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
