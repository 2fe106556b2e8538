#include "reader/decode/ico_decoder.h"

#include "reader/colour/icc_profile.h"
#include "reader/decode/bmp_decoder.h"
#include "reader/decode/png_decoder.h"

namespace {

constexpr size_t DIRECTORY_BYTES = 6, ENTRY_BYTES = 16;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Entry {
    uint64_t area;
    uint32_t depth;
    size_t at, size;
};

// An entry's picture, its size and depth read from the picture itself
// where it is a PNG (the directory's are often wrong for those).
bool read_entry(const uint8_t* bytes, size_t size, const uint8_t* record, Entry* entry)
{
    const size_t length = read_le32(record + 8), at = read_le32(record + 12);
    if (at > size || length > size - at || length < 12)
        return false;
    const uint8_t* picture = bytes + at;
    uint32_t width = record[0] ? record[0] : 256, height = record[1] ? record[1] : 256;
    uint32_t depth = 0;
    if (png_recognises(picture, length)) {
        if (length < 33)
            return false;
        width = read_be32(picture + 16);
        height = read_be32(picture + 20);
        static const uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
        depth = picture[24] * (picture[25] <= 6 ? channels[picture[25]] : 0);
    } else {
        const uint32_t header = read_le32(picture);
        depth = header == 12 ? u16(picture + 10) : length >= 16 ? u16(picture + 14) : 0;
    }
    *entry = Entry{static_cast<uint64_t>(width) * height, depth, at, length};
    return true;
}

}  // namespace

bool ico_recognises(const uint8_t* bytes, size_t size)
{
    if (size < DIRECTORY_BYTES + ENTRY_BYTES || u16(bytes) != 0 || (u16(bytes + 2) != 1 && u16(bytes + 2) != 2))
        return false;
    const uint16_t count = u16(bytes + 4);
    // The first entry's reserved byte is zero and its picture lies in the file.
    Entry entry;
    return count > 0 && bytes[DIRECTORY_BYTES + 3] == 0 && read_entry(bytes, size, bytes + DIRECTORY_BYTES, &entry);
}

bool ico_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    if (!ico_recognises(bytes, size)) {
        decode_error_set(error, "not an icon or cursor");
        return false;
    }
    const size_t count = u16(bytes + 4);
    // A file cut short loses entries: it is refused rather than shown at
    // a smaller size than it has.
    if (DIRECTORY_BYTES + count * ENTRY_BYTES > size) {
        decode_error_set(error, "the icon's directory leaves the file");
        return false;
    }
    Entry best = {};
    for (size_t i = 0; i < count; ++i) {
        Entry entry;
        if (!read_entry(bytes, size, bytes + DIRECTORY_BYTES + i * ENTRY_BYTES, &entry)) {
            decode_error_set(error, "entry %u of the icon leaves the file", static_cast<unsigned>(i));
            return false;
        }
        if (i == 0 || entry.area > best.area || (entry.area == best.area && entry.depth > best.depth))
            best = entry;
    }
    const uint8_t* picture = bytes + best.at;
    if (png_recognises(picture, best.size))
        return png_decode(picture, best.size, target, error);
    return bmp_decode_icon_dib(picture, best.size, target, error);
}
