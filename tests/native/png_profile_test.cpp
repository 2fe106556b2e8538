// A PNG's profile through the PNG decoder: the bytes libspng inflated from
// the iCCP chunk, cut to the size the profile's header declares, inflated
// once (nothing of the colour code's heap is taken for it), and the file's
// own chunk rules kept: an sRGB chunk wins, a damaged iCCP chunk is not used.
#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "memory_target.h"
#include "reader/decode/image_decoders.h"
#include "tests/native/colour_heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes chunk(const char* type, const Bytes& data)
{
    Bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()))));
    return out;
}

Bytes compressed(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// A profile-like block of `bytes` whose header declares `declared`.
Bytes profile_bytes(size_t bytes, uint32_t declared)
{
    Bytes p(bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(i * 13 + 5);
    for (int i = 0; i < 4 && static_cast<size_t>(i) < bytes; ++i)
        p[i] = static_cast<uint8_t>(declared >> (24 - 8 * i));
    return p;
}

Bytes iccp(const Bytes& profile)
{
    Bytes data = {'I', 'C', 'C', 0, 0};
    const Bytes z = compressed(profile);
    data.insert(data.end(), z.begin(), z.end());
    return chunk("iCCP", data);
}

// A 1 x 1 RGB PNG with the given chunks before its image data.
Bytes png_with(const std::vector<Bytes>& before_idat)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, 1);
    put32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    for (const Bytes& c : std::vector<Bytes>{chunk("IHDR", ihdr)})
        png.insert(png.end(), c.begin(), c.end());
    for (const Bytes& c : before_idat)
        png.insert(png.end(), c.begin(), c.end());
    for (const Bytes& c : {chunk("IDAT", compressed({0, 10, 20, 30})), chunk("IEND", {})})
        png.insert(png.end(), c.begin(), c.end());
    return png;
}

// What the decoder handed over with the picture, copied while it is valid,
// and the colour code's heap used by then.
struct SeenProfile {
    MemoryTarget memory;
    PixelTarget base = {prepare};
    Bytes profile;
    size_t colour_allocations = 0;

    static RowSink* prepare(PixelTarget* target, const PictureInfo& info)
    {
        SeenProfile* seen = reinterpret_cast<SeenProfile*>(reinterpret_cast<char*>(target) -
                                                           offsetof(SeenProfile, base));
        if (info.colour.profile)
            seen->profile.assign(info.colour.profile, info.colour.profile + info.colour.profile_size);
        seen->colour_allocations = colour_heap_counts().allocations;
        return MemoryTarget::prepare(&seen->memory.base, info);
    }
};

Bytes decoded_profile(const Bytes& file, size_t* colour_allocations = nullptr)
{
    SeenProfile seen;
    DecodeError error = {};
    colour_heap_reset();
    EXPECT_TRUE(png_decoder.decode(file.data(), file.size(), &seen.base, &error)) << error.text;
    if (colour_allocations)
        *colour_allocations = seen.colour_allocations;
    return seen.profile;
}

TEST(PngProfile, TheBytesLibspngInflatedCutToTheDeclaredSize)
{
    const struct {
        const char* what;
        size_t bytes;
        uint32_t declared;
        size_t want;    // 0: no profile
    } cases[] = {
        {"exactly as declared", 300, 300, 300},
        {"more inflated than declared", 360, 300, 300},
        {"less inflated than declared", 300, 400, 0},
        {"smaller than a header", 100, 100, 0},
        {"larger than any profile used", 600, (4u << 20) + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes profile = profile_bytes(c.bytes, c.declared);
        size_t allocations = 1;
        const Bytes got = decoded_profile(png_with({iccp(profile)}), &allocations);
        EXPECT_EQ(got, Bytes(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(c.want)));
        EXPECT_EQ(allocations, 0u) << "the profile was inflated a second time";
    }
}

TEST(PngProfile, TheFilesOwnChunksStillDecide)
{
    const Bytes profile = profile_bytes(300, 300);
    EXPECT_EQ(decoded_profile(png_with({iccp(profile)})), profile);
    // An sRGB chunk says sRGB, whichever comes first.
    EXPECT_TRUE(decoded_profile(png_with({chunk("sRGB", {0}), iccp(profile)})).empty());
    EXPECT_TRUE(decoded_profile(png_with({iccp(profile), chunk("sRGB", {0})})).empty());
    // A damaged iCCP chunk is not used.
    Bytes damaged = iccp(profile);
    damaged.back() ^= 0x01;
    EXPECT_TRUE(decoded_profile(png_with({damaged})).empty());
}

}  // namespace
