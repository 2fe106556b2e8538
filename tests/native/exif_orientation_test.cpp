// The EXIF orientation parser on hand-made JPEG headers: the tag found in
// either byte order and behind other segments, and every malformed or
// truncated header answered with "none" without a read past the buffer
// (AddressSanitizer watches each call on an exactly sized copy).
#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <vector>

#include "reader/meta/exif_orientation.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint16_t v, bool le)
{
    if (le) { out.push_back(v & 0xFF); out.push_back(v >> 8); }
    else { out.push_back(v >> 8); out.push_back(v & 0xFF); }
}

void put32(Bytes& out, uint32_t v, bool le)
{
    put16(out, le ? v & 0xFFFF : v >> 16, le);
    put16(out, le ? v >> 16 : v & 0xFFFF, le);
}

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;     // 32 bits for LONG and SLONG, 16 in the first half of the field otherwise
};

// "Exif\0\0" and a TIFF block whose IFD0 holds the given entries.
Bytes exif_payload(const std::vector<Entry>& entries, bool le, uint32_t ifd_offset = 8)
{
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), {uint8_t(le ? 'I' : 'M'), uint8_t(le ? 'I' : 'M')});
    put16(out, 42, le);
    put32(out, ifd_offset, le);
    put16(out, static_cast<uint16_t>(entries.size()), le);
    for (const Entry& e : entries) {
        put16(out, e.tag, le);
        put16(out, e.type, le);
        put32(out, e.count, le);
        if (e.type == 4 || e.type == 9) {
            put32(out, e.value, le);
        } else {
            put16(out, static_cast<uint16_t>(e.value), le);
            put16(out, 0, le);
        }
    }
    put32(out, 0, le);  // no next IFD
    return out;
}

Bytes segment(uint8_t marker, const Bytes& payload)
{
    Bytes out = {0xFF, marker};
    put16(out, static_cast<uint16_t>(payload.size() + 2), false);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes jpeg(const std::vector<Bytes>& segments)
{
    Bytes out = {0xFF, 0xD8};
    for (const Bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    const Bytes scan = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
    out.insert(out.end(), scan.begin(), scan.end());
    return out;
}

// Parses a heap copy of exactly n bytes so any over-read is reported.
int parse_exact(const Bytes& bytes, size_t n)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), copy.get());
    return exif_orientation(copy.get(), n);
}

int parse(const Bytes& bytes) { return parse_exact(bytes, bytes.size()); }

Entry orientation(uint16_t value) { return {0x0112, 3, 1, value}; }

const Bytes jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes xmp = segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0});

TEST(ExifOrientation, EveryValueInBothByteOrders)
{
    for (bool le : {true, false})
        for (uint16_t v = 1; v <= 8; ++v)
            EXPECT_EQ(parse(jpeg({segment(0xE1, exif_payload({orientation(v)}, le))})), v)
                << "value " << v << (le ? " II" : " MM");
}

TEST(ExifOrientation, LongAndSignedLongValuesAsPillowReadsThem)
{
    // Some phones and desktop software store the tag as a 32-bit integer.
    for (bool le : {true, false})
        for (uint16_t type : {4, 9})
            for (uint32_t v = 1; v <= 8; ++v)
                EXPECT_EQ(parse(jpeg({segment(0xE1, exif_payload({{0x0112, type, 1, v}}, le))})), static_cast<int>(v))
                    << "type " << type << " value " << v << (le ? " II" : " MM");
}

TEST(ExifOrientation, FoundBehindOtherSegmentsAndEntries)
{
    const Entry make = {0x010F, 2, 4, 0};
    const Entry model = {0x0110, 2, 4, 0};
    EXPECT_EQ(parse(jpeg({jfif, xmp, segment(0xE1, exif_payload({make, model, orientation(6)}, false))})), 6);
    // Fill bytes before a marker are allowed.
    Bytes filled = jpeg({segment(0xE1, exif_payload({orientation(8)}, true))});
    filled.insert(filled.begin() + 2, {0xFF, 0xFF});
    EXPECT_EQ(parse(filled), 8);
    // An IFD that does not start straight after the header.
    Bytes padded = exif_payload({orientation(3)}, true, 12);
    padded.insert(padded.begin() + 14, {0, 0, 0, 0});
    EXPECT_EQ(parse(jpeg({segment(0xE1, padded)})), 3);
}

TEST(ExifOrientation, StrayBytesBetweenSegmentsAreSkippedAsLibjpegSkipsThem)
{
    // Cameras leave bytes that are not a marker between segments; libjpeg
    // warns ("extraneous bytes before marker") and reads on.
    const Bytes exif = segment(0xE1, exif_payload({orientation(6)}, false));
    const Bytes strays[] = {{0x00}, {0x12, 0x34, 0x56}, {0xFF, 0x00}, {0x00, 0xFF, 0xFF}};
    for (const Bytes& stray : strays) {
        for (bool after_jfif : {false, true}) {
            Bytes file = after_jfif ? jpeg({jfif, exif}) : jpeg({exif});
            file.insert(file.begin() + 2 + (after_jfif ? jfif.size() : 0), stray.begin(), stray.end());
            EXPECT_EQ(parse(file), 6) << stray.size() << " stray bytes" << (after_jfif ? " after JFIF" : "");
        }
    }
    // A walk cut short anywhere after a stray byte reads nothing past the end.
    Bytes truncated = jpeg({exif});
    truncated.insert(truncated.begin() + 2, 0x00);
    for (size_t n = 0; n < 2 + 1 + 4 + 10; ++n)
        EXPECT_EQ(parse_exact(truncated, n), EXIF_ORIENTATION_NONE) << n << " bytes";
}

TEST(ExifOrientation, MalformedOrAbsentTagsGiveNone)
{
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no segments", jpeg({})},
        {"only JFIF and XMP", jpeg({jfif, xmp})},
        {"value 0", jpeg({segment(0xE1, exif_payload({orientation(0)}, true))})},
        {"value 9", jpeg({segment(0xE1, exif_payload({orientation(9)}, false))})},
        {"value 0xFFFF", jpeg({segment(0xE1, exif_payload({orientation(0xFFFF)}, false))})},
        {"type RATIONAL", jpeg({segment(0xE1, exif_payload({{0x0112, 5, 1, 6}}, true))})},
        {"LONG 0x10006", jpeg({segment(0xE1, exif_payload({{0x0112, 4, 1, 0x10006}}, false))})},
        {"SLONG -6", jpeg({segment(0xE1, exif_payload({{0x0112, 9, 1, 0xFFFFFFFAu}}, true))})},
        {"LONG count 2", jpeg({segment(0xE1, exif_payload({{0x0112, 4, 2, 6}}, true))})},
        {"count 2", jpeg({segment(0xE1, exif_payload({{0x0112, 3, 2, 6}}, true))})},
        {"no orientation entry", jpeg({segment(0xE1, exif_payload({{0x010F, 2, 4, 0}}, true))})},
        {"IFD offset past the block", jpeg({segment(0xE1, exif_payload({orientation(6)}, true, 4000))})},
        {"IFD offset wraps", jpeg({segment(0xE1, exif_payload({orientation(6)}, true, 0xFFFFFFFF))})},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"only SOI", Bytes{0xFF, 0xD8}},
        {"segment length 0", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xD9}},
        {"segment longer than the file", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 'E', 'x'}},
        {"garbage after SOI", Bytes{0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.file), EXIF_ORIENTATION_NONE) << c.what;

    // The bad byte-order mark and a wrong magic number.
    Bytes payload = exif_payload({orientation(6)}, true);
    payload[6] = 'X';
    EXPECT_EQ(parse(jpeg({segment(0xE1, payload)})), EXIF_ORIENTATION_NONE);
    payload = exif_payload({orientation(6)}, true);
    payload[8] = 43;
    EXPECT_EQ(parse(jpeg({segment(0xE1, payload)})), EXIF_ORIENTATION_NONE);

    // A tag after the start of scan belongs to no header.
    Bytes late = jpeg({});
    const Bytes exif = segment(0xE1, exif_payload({orientation(6)}, true));
    late.insert(late.begin() + 6, exif.begin(), exif.end());
    EXPECT_EQ(parse(late), EXIF_ORIENTATION_NONE);

    EXPECT_EQ(exif_orientation(nullptr, 0), EXIF_ORIENTATION_NONE);
}

TEST(ExifOrientation, EveryPrefixAndEveryByteChangeStaysInBounds)
{
    const Bytes file = jpeg({jfif, segment(0xE1, exif_payload({{0x010F, 2, 4, 0}, orientation(6)}, false))});
    ASSERT_EQ(parse(file), 6);
    // The entry ends well before the file does: shorter prefixes lose it.
    for (size_t n = 0; n < file.size(); ++n) {
        const int got = parse_exact(file, n);
        EXPECT_TRUE(got == EXIF_ORIENTATION_NONE || got == 6) << "prefix " << n;
    }
    for (size_t at = 0; at < file.size(); ++at) {
        for (int v = 0; v < 256; ++v) {
            Bytes changed = file;
            changed[at] = static_cast<uint8_t>(v);
            const int got = parse(changed);
            ASSERT_TRUE(got >= 0 && got <= 8) << "byte " << at << " = " << v;
        }
    }
}

}  // namespace
