/*
 * Reads the colour space from a BMP's V5 header by fixed offsets and, for an embedded profile,
 * checks its place and length before pointing into the file. The outputs stay null and zero unless
 * the result is PROFILE_FOUND.
 */
#include "reader/meta/bmp_icc.h"

namespace {

constexpr size_t FILE_HEADER = 14;
constexpr size_t V5_HEADER = 124;
// Where a BITMAPV5HEADER keeps its colour space type and profile.
constexpr size_t CS_TYPE = 56;
constexpr size_t PROFILE_DATA = 112;    // from the header's start
constexpr size_t PROFILE_SIZE = 116;

constexpr uint32_t PROFILE_EMBEDDED = 0x4D424544;           // 'MBED'
constexpr uint32_t LCS_SRGB = 0x73524742;                   // 'sRGB'
constexpr uint32_t LCS_WINDOWS_COLOR_SPACE = 0x57696E20;    // 'Win '

}  // namespace

ProfileSearch bmp_icc_find(const uint8_t* bytes, size_t size, const uint8_t** profile, size_t* profile_size,
                           Status* status)
{
    *profile = nullptr;
    *profile_size = 0;
    if (!bytes || size < FILE_HEADER + V5_HEADER || bytes[0] != 'B' || bytes[1] != 'M' ||
        read_le32(bytes + FILE_HEADER) < V5_HEADER)
        return PROFILE_ABSENT;
    const uint8_t* header = bytes + FILE_HEADER;
    const uint32_t type = read_le32(header + CS_TYPE);
    if (type == LCS_SRGB || type == LCS_WINDOWS_COLOR_SPACE)
        return PROFILE_SRGB;
    if (type != PROFILE_EMBEDDED)
        return PROFILE_ABSENT;
    const size_t at = read_le32(header + PROFILE_DATA), length = read_le32(header + PROFILE_SIZE);
    const size_t room = size - FILE_HEADER;
    if (length < ICC_HEADER_BYTES || length > ICC_PROFILE_MAX_BYTES)
        return profile_size_refused(status, length);
    // The offset counts from the info header, hence room leaves out the file header. Testing at
    // first keeps room - at from wrapping. In a file of 1138 bytes room is 1124: at 124, a length
    // of 1000 just fits and 1001 is refused.
    if (at > room || length > room - at)
        return profile_refused(status, REASON_MALFORMED, "a profile that leaves the file");
    *profile = header + at;
    *profile_size = length;
    return PROFILE_FOUND;
}
