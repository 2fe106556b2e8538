#include "reader/meta/webp_icc.h"

#include <string.h>

namespace {

constexpr size_t RIFF_HEADER = 12;      // "RIFF", the size of what follows, "WEBP"
constexpr size_t CHUNK_HEADER = 8;      // the chunk's name and data size
constexpr size_t VP8X_DATA = 10;        // flags, reserved bytes, canvas size
constexpr uint8_t VP8X_FLAG_ICC = 0x20;

// Chunks that start the image data: a profile must come before them.
bool starts_image(const uint8_t* name)
{
    return chunk_is(name, "VP8 ") || chunk_is(name, "VP8L") || chunk_is(name, "ALPH") || chunk_is(name, "ANIM") ||
           chunk_is(name, "ANMF");
}

}  // namespace

ProfileSearch webp_icc_find(const uint8_t* bytes, size_t size, const uint8_t** profile, size_t* profile_size,
                            Status* status)
{
    *profile = nullptr;
    *profile_size = 0;
    if (!bytes || size < RIFF_HEADER + CHUNK_HEADER || memcmp(bytes, "RIFF", 4) != 0 ||
        memcmp(bytes + 8, "WEBP", 4) != 0)
        return PROFILE_ABSENT;
    // The RIFF size counts from its own end; a file cut short keeps what it has.
    const size_t riff_end = static_cast<size_t>(read_le32(bytes + 4)) < size - 8 ? read_le32(bytes + 4) + 8 : size;
    const uint8_t* first = bytes + RIFF_HEADER;
    if (riff_end < RIFF_HEADER + CHUNK_HEADER + VP8X_DATA || !chunk_is(first, "VP8X") ||
        read_le32(first + 4) < VP8X_DATA)
        return PROFILE_ABSENT;
    if (!(first[CHUNK_HEADER] & VP8X_FLAG_ICC))
        return PROFILE_ABSENT;
    size_t at = RIFF_HEADER;
    while (riff_end - at >= CHUNK_HEADER) {
        const uint8_t* name = bytes + at;
        const size_t data_size = read_le32(name + 4);
        if (data_size > riff_end - at - CHUNK_HEADER || starts_image(name))
            break;
        if (chunk_is(name, "ICCP")) {
            if (data_size < ICC_HEADER_BYTES || data_size > ICC_PROFILE_MAX_BYTES)
                return profile_size_refused(status, data_size);
            *profile = name + CHUNK_HEADER;
            *profile_size = data_size;
            return PROFILE_FOUND;
        }
        // Chunks are padded to an even size; the padding may be missing at the end.
        const size_t padded = data_size + (data_size & 1);
        if (padded > riff_end - at - CHUNK_HEADER)
            break;
        at += CHUNK_HEADER + padded;
    }
    return profile_refused(status, REASON_MALFORMED, "no ICCP chunk before the image data, though the flag says one");
}
