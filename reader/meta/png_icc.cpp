#include "reader/meta/png_icc.h"

#include <string.h>
#include <zlib.h>

#include "reader/colour/colour_memory.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Chunk length, type and CRC around the data.
constexpr size_t CHUNK_OVERHEAD = 12;
constexpr size_t MAX_CHUNK_DATA = 0x7FFFFFFF;
// The profile's name: 1 to 79 bytes and its terminating NUL.
constexpr size_t MAX_NAME_BYTES = 80;

// The CRC covers the chunk's type and data.
bool crc_matches(const uint8_t* type, size_t data_size)
{
    const uLong crc = crc32(crc32(0, Z_NULL, 0), type, static_cast<uInt>(4 + data_size));
    return crc == read_be32(type + 4 + data_size);
}

// The compressed stream after the name, its NUL and the method byte.
bool iccp_stream(const uint8_t* data, size_t data_size, PngIcc* found)
{
    const size_t name_limit = data_size < MAX_NAME_BYTES ? data_size : MAX_NAME_BYTES;
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data, 0, name_limit));
    if (!end || end == data)
        return false;
    const size_t name_bytes = static_cast<size_t>(end - data) + 1;
    if (data_size - name_bytes < 1 || data[name_bytes] != 0)   // 0: deflate, the only method
        return false;
    found->compressed = data + name_bytes + 1;
    found->compressed_size = data_size - name_bytes - 1;
    return true;
}

voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(items), static_cast<size_t>(size), &bytes))
        return Z_NULL;
    return colour_alloc(bytes);
}

void zlib_free(voidpf, voidpf block)
{
    colour_free(block);
}

// A profile's size as its header's first word declares it.
bool declared_size_usable(size_t declared)
{
    return declared >= ICC_HEADER_BYTES && declared <= ICC_PROFILE_MAX_BYTES;
}

struct Inflater {
    z_stream stream = {};
    bool started = false;

    bool start(const PngIcc& found)
    {
        stream.zalloc = zlib_alloc;
        stream.zfree = zlib_free;
        stream.next_in = const_cast<Bytef*>(found.compressed);
        // An iCCP chunk holds at most 2^31 - 1 bytes, which fit a uInt.
        stream.avail_in = static_cast<uInt>(found.compressed_size);
        started = inflateInit(&stream) == Z_OK;
        return started;
    }

    // Fills out[0, bytes) from the stream: PROFILE_FOUND, or PROFILE_REFUSED
    // when it ends or breaks first (REASON_MALFORMED, in zlib's words where
    // it gave some) or when zlib's window cannot be had (REASON_NO_MEMORY).
    ProfileSearch fill(uint8_t* out, size_t bytes, Status* status)
    {
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(bytes);
        while (stream.avail_out > 0) {
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                if (stream.avail_out == 0)
                    return PROFILE_FOUND;
                return profile_refused(status, REASON_MALFORMED, "the profile's stream ends before the profile");
            }
            if (result == Z_MEM_ERROR)
                return profile_refused(status, REASON_NO_MEMORY, "no memory for zlib");
            if (result != Z_OK) {
                status_set(status, REASON_MALFORMED, "zlib: %s", stream.msg ? stream.msg : "a damaged stream");
                return PROFILE_REFUSED;
            }
        }
        return PROFILE_FOUND;
    }

    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }
};

}  // namespace

ProfileSearch png_icc_find(const uint8_t* bytes, size_t size, PngIcc* found, Status* status)
{
    *found = PngIcc{};
    if (!bytes || size < sizeof PNG_SIGNATURE || memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0)
        return PROFILE_ABSENT;
    ProfileSearch result = PROFILE_ABSENT;
    size_t at = sizeof PNG_SIGNATURE;
    while (size - at >= CHUNK_OVERHEAD) {
        const size_t data_size = read_be32(bytes + at);
        if (data_size > MAX_CHUNK_DATA || data_size > size - at - CHUNK_OVERHEAD)
            break;
        const uint8_t* type = bytes + at + 4;
        const uint8_t* data = type + 4;
        if (chunk_is(type, "IDAT") || chunk_is(type, "IEND"))
            break;
        if (chunk_is(type, "sRGB") && data_size == 1 && crc_matches(type, data_size))
            return PROFILE_SRGB;
        // A second iCCP chunk is an error of the file; the first one counts.
        if (chunk_is(type, "iCCP") && result == PROFILE_ABSENT) {
            if (!crc_matches(type, data_size))
                result = profile_refused(status, REASON_MALFORMED, "an iCCP chunk that fails its CRC");
            else if (!iccp_stream(data, data_size, found))
                result = profile_refused(status, REASON_MALFORMED, "an iCCP chunk without a name or of an unknown compression");
            else
                result = PROFILE_FOUND;
        }
        at += CHUNK_OVERHEAD + data_size;
    }
    if (result != PROFILE_FOUND)
        *found = PngIcc{};
    return result;
}

ProfileSearch png_icc_inflate(const PngIcc& found, uint8_t** profile, size_t* profile_size, Status* status)
{
    *profile = nullptr;
    *profile_size = 0;
    if (!found.compressed || found.compressed_size > MAX_CHUNK_DATA)
        return profile_refused(status, REASON_MALFORMED, "no compressed profile");
    Inflater inflater;
    if (!inflater.start(found))
        return profile_refused(status, REASON_NO_MEMORY, "no memory for zlib");
    // The header's first word is the profile's size: one block of exactly
    // that, so a stream that inflates without end costs nothing.
    uint8_t head[4];
    const ProfileSearch head_read = inflater.fill(head, sizeof head, status);
    if (head_read != PROFILE_FOUND)
        return head_read;
    const size_t declared = read_be32(head);
    if (!declared_size_usable(declared))
        return profile_size_refused(status, declared);
    uint8_t* block = static_cast<uint8_t*>(colour_alloc(declared));
    if (!block)
        return profile_refused(status, REASON_NO_MEMORY, "no memory for the profile");
    memcpy(block, head, sizeof head);
    const ProfileSearch rest_read = inflater.fill(block + sizeof head, declared - sizeof head, status);
    if (rest_read != PROFILE_FOUND) {
        colour_free(block);
        return rest_read;
    }
    *profile = block;
    *profile_size = declared;
    return PROFILE_FOUND;
}

ProfileSearch png_icc_inflated(const uint8_t* inflated, size_t inflated_size, size_t* profile_size, Status* status)
{
    *profile_size = 0;
    if (!inflated || inflated_size < 4)
        return profile_refused(status, REASON_MALFORMED, "no inflated profile");
    const size_t declared = read_be32(inflated);
    if (!declared_size_usable(declared))
        return profile_size_refused(status, declared);
    if (declared > inflated_size)
        return profile_refused(status, REASON_MALFORMED, "a profile longer than what was inflated");
    *profile_size = declared;
    return PROFILE_FOUND;
}
