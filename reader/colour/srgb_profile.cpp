/*
 * Decides whether an ICC profile means sRGB by parsing its bytes directly, without a colour
 * library. The header is checked first, then two tests run: a known description with loosely
 * matching colorants, or closely matching colorants with tone curves that reproduce the 8-bit
 * levels. Tag lookups go through Profile, whose bounds check comes before the tag's contents are
 * read. Curves point into the caller's bytes, so nothing is allocated and the data must stay in
 * place during the call.
 */
#include "reader/colour/srgb_profile.h"

#include <math.h>
#include <string.h>

#include "reader/colour/icc_profile.h"

namespace {

constexpr size_t TAG_TABLE = ICC_HEADER_BYTES;
constexpr size_t TAG_ENTRY = 12;

// A profile's bytes, bounded by the smaller of its declared and real size.
struct Profile {
    const uint8_t* data;
    size_t size;

    // Subtracting instead of adding at + bytes avoids wrapping on huge values. With size 200, at
    // 190 and bytes 20, only 10 remain and the answer is false.
    bool has(size_t at, size_t bytes) const { return at <= size && size - at >= bytes; }
    // Does no bounds check of its own: the caller must have established that four bytes exist at
    // this offset.
    uint32_t u32(size_t at) const { return read_be32(data + at); }

    // The tag's data, or false when it is missing or out of bounds.
    bool tag(const char* name, size_t* at, size_t* bytes) const
    {
        const uint32_t wanted = icc_signature(name);
        const uint32_t count = u32(TAG_TABLE);
        // Dividing the space left, rather than multiplying count, keeps a huge count from
        // overflowing and bounds the loop's reads below.
        if (count > (size - TAG_TABLE - 4) / TAG_ENTRY)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = TAG_TABLE + 4 + static_cast<size_t>(i) * TAG_ENTRY;
            if (u32(entry) != wanted)
                continue;
            *at = u32(entry + 4);
            *bytes = u32(entry + 8);
            // The first entry with this name decides, even if a later duplicate would be in
            // bounds. The 8 bytes are the type signature and its reserved word, so callers can
            // read the type at once.
            return has(*at, *bytes) && *bytes >= 8;
        }
        return false;
    }
};

double s15fixed16(uint32_t v)
{
    // The cast to signed comes first so that negative values survive: 0x00010000 gives 1.0 and
    // 0xFFFF8000 gives -0.5.
    return static_cast<int32_t>(v) / 65536.0;
}

// The description's first text (English when there is a choice) as
// lower-case ASCII, without trailing spaces; false when there is none.
bool description(const Profile& p, char* out, size_t out_size)
{
    size_t at = 0, bytes = 0;
    if (!p.tag("desc", &at, &bytes) || out_size == 0)
        return false;
    size_t n = 0;
    const uint32_t type = p.u32(at);
    if (type == icc_signature("desc") && bytes >= 12) {
        // textDescriptionType: an ASCII count (with its NUL) and the text.
        const size_t count = p.u32(at + 8);
        const size_t available = bytes - 12;
        // Stops at the declared count, the tag's end or a full buffer, whichever comes first; n +
        // 1 leaves room for the final NUL.
        for (size_t i = 0; i < count && i < available && n + 1 < out_size; ++i) {
            const uint8_t c = p.data[at + 12 + i];
            if (c == 0)
                break;
            out[n++] = c;
        }
    } else if (type == icc_signature("mluc") && bytes >= 16) {
        // multiLocalizedUnicodeType: records of language, country, length and
        // offset (from the tag's start), each text UTF-16BE.
        const uint32_t records = p.u32(at + 8);
        const uint32_t record_size = p.u32(at + 12);
        if (records == 0 || record_size < 12 || records > (bytes - 16) / record_size)
            return false;
        // Record 0 is used unless a record's language is "en"; the first such record wins,
        // whatever its country.
        size_t chosen = 0;
        for (uint32_t i = 0; i < records; ++i)
            if (memcmp(p.data + at + 16 + static_cast<size_t>(i) * record_size, "en", 2) == 0) {
                chosen = i;
                break;
            }
        const size_t record = at + 16 + chosen * record_size;
        const size_t length = p.u32(record + 4), offset = p.u32(record + 8);
        // The text must lie inside the tag, not merely inside the profile. The order matters:
        // bytes - offset is computed only once offset is known not to exceed bytes.
        if (offset > bytes || length > bytes - offset)
            return false;
        // Steps by UTF-16 units; an odd last byte is ignored.
        for (size_t i = 0; i + 1 < length && n + 1 < out_size; i += 2) {
            const uint16_t c = read_be16(p.data + at + offset + i);
            if (c == 0)
                break;
            // No name in described_as_srgb contains '?', so a text with a non-ASCII character
            // cannot match by accident.
            out[n++] = c < 0x80 ? static_cast<char>(c) : '?';
        }
    } else {
        return false;
    }
    while (n > 0 && out[n - 1] == ' ')
        --n;
    out[n] = 0;
    for (size_t i = 0; i < n; ++i)
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return n > 0;
}

bool described_as_srgb(const Profile& p)
{
    static const char* const names[] = {
        "srgb",
        "srgb iec61966-2.1",
        "srgb iec61966-2-1",
        "srgb iec61966-2-1 black scaled",
        "srgb iec61966-2-1 no black scaling",
        "srgb2014",
        "srgb v4 icc preference perceptual intent beta",
        "srgb built-in",
        "srgb profile",
        "gimp built-in srgb",
        "artifex software srgb icc profile",
        "c2",
    };
    // Longer than every name in the list, so a text cut to 63 characters cannot equal one of them.
    char text[64];
    if (!description(p, text, sizeof text))
        return false;
    for (const char* name : names)
        if (strcmp(text, name) == 0)
            return true;
    return false;
}

// sRGB's primaries adapted to the D50 connection space (Bradford), as the
// ICC's and Little CMS's sRGB profiles store them.
constexpr double SRGB_COLORANTS[3][3] = {
    {0.4361, 0.2225, 0.0139},
    {0.3851, 0.7169, 0.0971},
    {0.1431, 0.0606, 0.7141},
};

// NONE is kept apart from OTHER because a known description is enough when colorants are absent,
// but not when they contradict it.
enum Colorants { COLORANTS_NONE, COLORANTS_SRGB, COLORANTS_OTHER };

// Compares each colorant's X, Y and Z with sRGB's. One or two tags out of three count as OTHER, as
// does a tag of the wrong type.
Colorants colorants(const Profile& p, double tolerance)
{
    static const char* const tags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    int present = 0;
    bool near = true;
    for (int c = 0; c < 3; ++c) {
        size_t at = 0, bytes = 0;
        if (!p.tag(tags[c], &at, &bytes))
            continue;
        ++present;
        // An XYZ tag needs 20 bytes: 8 of type and reserved word, then three 4-byte numbers.
        if (bytes < 20 || p.u32(at) != icc_signature("XYZ ")) {
            near = false;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            if (fabs(s15fixed16(p.u32(at + 8 + 4 * k)) - SRGB_COLORANTS[c][k]) > tolerance)
                near = false;
    }
    if (present == 0)
        return COLORANTS_NONE;
    return present == 3 && near ? COLORANTS_SRGB : COLORANTS_OTHER;
}

double srgb_encode(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * pow(linear, 1 / 2.4) - 0.055;
}

// A tone curve of the profile (curveType or parametricCurveType).
struct Curve {
    const uint8_t* table = nullptr;   // 16-bit entries, when count > 1
    uint32_t count = 0;
    int function = -1;                // parametric type, 0..4
    double param[7] = {};

    double operator()(double x) const
    {
        if (function < 0) {
            if (count == 0)
                return x;
            if (count == 1)
                return pow(x, param[0]);
            const double at = x * (count - 1);
            // At x = 1 the position is the last entry, which has no right neighbour. With 256
            // entries i is held at 254 and f becomes 1, giving entry 255 without reading past the
            // table.
            const uint32_t i = at >= count - 1 ? count - 2 : static_cast<uint32_t>(at);
            const double f = at - i;
            const double a = read_be16(table + 2 * i) / 65535.0, b = read_be16(table + 2 * i + 2) / 65535.0;
            return a + (b - a) * f;
        }
        const double g = param[0], a = param[1], b = param[2], c = param[3], d = param[4], e = param[5],
                     f = param[6];
        // A base of zero or less gives 0, as pow would return NaN for a negative base with a
        // fractional exponent.
        const auto power = [](double base, double exponent) { return base > 0 ? pow(base, exponent) : 0.0; };
        switch (function) {
        case 0: return power(x, g);
        case 1: return x >= -b / a ? power(a * x + b, g) : 0;
        case 2: return x >= -b / a ? power(a * x + b, g) + c : c;
        case 3: return x >= d ? power(a * x + b, g) : c * x;
        default: return x >= d ? power(a * x + b, g) + e : c * x + f;
        }
    }
};

bool read_curve(const Profile& p, const char* name, Curve* curve)
{
    size_t at = 0, bytes = 0;
    if (!p.tag(name, &at, &bytes) || bytes < 12)
        return false;
    const uint32_t type = p.u32(at);
    if (type == icc_signature("curv")) {
        curve->count = p.u32(at + 8);
        if (curve->count > (bytes - 12) / 2)
            return false;
        // The single entry is a gamma in 8.8 fixed point: 563 / 256 is about 2.2.
        if (curve->count == 1)
            curve->param[0] = read_be16(p.data + at + 12) / 256.0;
        curve->table = p.data + at + 12;
        return true;
    }
    if (type == icc_signature("para")) {
        static const int params_of[5] = {1, 3, 4, 5, 7};
        const int function = read_be16(p.data + at + 8);
        // The function number is checked before it indexes params_of; then the tag must hold that
        // many 4-byte parameters after its 12 leading bytes.
        if (function > 4 || bytes < 12 + 4u * params_of[function])
            return false;
        curve->function = function;
        for (int i = 0; i < params_of[function]; ++i)
            curve->param[i] = s15fixed16(p.u32(at + 12 + 4 * i));
        // The evaluator divides by a in types 1 and 2; a zero is refused for type 0's other
        // successors too.
        if (function > 0 && curve->param[1] == 0)
            return false;
        return true;
    }
    return false;
}

bool curves_are_srgb(const Profile& p)
{
    static const char* const tags[3] = {"rTRC", "gTRC", "bTRC"};
    for (const char* tag : tags) {
        Curve curve;
        if (!read_curve(p, tag, &curve))
            return false;
        // Decodes each level with the profile's curve and encodes it with sRGB's. A plain 2.2
        // gamma fails: level 128 becomes about 0.2195 in linear light and comes back as 129.0, a
        // whole level off.
        for (int level = 0; level < 256; ++level) {
            const double back = srgb_encode(curve(level / 255.0)) * 255;
            // Written as a negation so that a NaN from odd parameters also fails.
            if (!(fabs(back - level) <= 0.5))
                return false;
        }
    }
    return true;
}

}  // namespace

bool icc_profile_is_srgb(const uint8_t* data, size_t size)
{
    if (!data || size < TAG_TABLE + 4)
        return false;
    const size_t declared = read_be32(data);
    Profile p = {data, declared < size ? declared : size};
    // The size is tested again because the declared size may be smaller than the real one, even 0.
    if (p.size < TAG_TABLE + 4 || p.u32(36) != icc_signature("acsp") || p.u32(16) != icc_signature("RGB "))
        return false;
    const uint32_t profile_class = p.u32(12), pcs = p.u32(20);
    if (profile_class != icc_signature("mntr") && profile_class != icc_signature("scnr") &&
        profile_class != icc_signature("spac"))
        return false;
    if (pcs != icc_signature("XYZ ") && pcs != icc_signature("Lab "))
        return false;
    // The description earns the looser tolerance of 0.01, and the tone curves are not consulted on
    // this route.
    if (described_as_srgb(p) && colorants(p, 0.01) != COLORANTS_OTHER)
        return true;
    return colorants(p, 0.002) == COLORANTS_SRGB && curves_are_srgb(p);
}
