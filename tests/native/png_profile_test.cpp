// A PNG's profile through the PNG decoder: the bytes libspng inflated from
// the iCCP chunk, cut to the size the profile's header declares, inflated
// once (nothing of the colour code's heap is taken for it), and the file's
// own chunk rules kept: an sRGB chunk wins, a damaged iCCP chunk is not used.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "memory_target.h"
#include "reader/decode/image_decoders.h"
#include "tests/native/colour_heap.h"
#include "tests/native/png_chunks.h"

namespace {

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
    const Bytes z = deflated(profile);
    data.insert(data.end(), z.begin(), z.end());
    return chunk("iCCP", data);
}

// A 1 x 1 RGB PNG with the given chunks before its image data.
Bytes png_before_idat(const std::vector<Bytes>& chunks)
{
    std::vector<Bytes> all = chunks;
    all.push_back(chunk("IDAT", deflated({0, 10, 20, 30})));
    all.push_back(chunk("IEND", {}));
    return png_with(all, 2);
}

// What the decoder handed over with the picture, copied while it is valid,
// and the colour code's heap used by then.
struct SeenProfile {
    MemoryTarget memory;
    PixelTarget base = {prepare};
    Bytes profile;
    size_t colour_allocations = 0;

    static RowSink* prepare(PixelTarget* target, const PictureInfo& info, Status* status)
    {
        SeenProfile* seen = reinterpret_cast<SeenProfile*>(reinterpret_cast<char*>(target) -
                                                           offsetof(SeenProfile, base));
        if (info.colour.profile)
            seen->profile.assign(info.colour.profile, info.colour.profile + info.colour.profile_size);
        seen->colour_allocations = colour_heap_counts().allocations;
        return MemoryTarget::prepare(&seen->memory.base, info, status);
    }
};

Bytes decoded_profile(const Bytes& file, size_t* colour_allocations = nullptr)
{
    SeenProfile seen;
    Status error = {};
    colour_heap_reset();
    EXPECT_TRUE(png_decoder.decode(file.data(), file.size(), &seen.base, &error)) << error.detail;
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
        const Bytes got = decoded_profile(png_before_idat({iccp(profile)}), &allocations);
        EXPECT_EQ(got, Bytes(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(c.want)));
        EXPECT_EQ(allocations, 0u) << "the profile was inflated a second time";
    }
}

TEST(PngProfile, TheFilesOwnChunksStillDecide)
{
    const Bytes profile = profile_bytes(300, 300);
    EXPECT_EQ(decoded_profile(png_before_idat({iccp(profile)})), profile);
    // An sRGB chunk says sRGB, whichever comes first.
    EXPECT_TRUE(decoded_profile(png_before_idat({chunk("sRGB", {0}), iccp(profile)})).empty());
    EXPECT_TRUE(decoded_profile(png_before_idat({iccp(profile), chunk("sRGB", {0})})).empty());
    // A damaged iCCP chunk is not used.
    Bytes damaged = iccp(profile);
    damaged.back() ^= 0x01;
    EXPECT_TRUE(decoded_profile(png_before_idat({damaged})).empty());
}

}  // namespace
