// The JPEG profile's assembly with the finder and the gatherer replaced at
// link time, so that the gatherer can fail where the real pair never lets
// it: the block it did not fill must not reach the colour transform.
#include <gtest/gtest.h>

#include <string.h>

#include "reader/colour/colour_memory.h"
#include "reader/meta/embedded_profile.h"
#include "reader/meta/jpeg_icc.h"

namespace {

const uint8_t PIECE[2][200] = {};
bool gather_succeeds = true;
size_t live_blocks = 0;

}  // namespace

ProfileSearch jpeg_icc_pieces(const uint8_t*, size_t, JpegIccPieces* pieces, Status*)
{
    memset(pieces, 0, sizeof *pieces);
    for (unsigned i = 0; i < 2; ++i) {
        pieces->data[i] = PIECE[i];
        pieces->size[i] = sizeof PIECE[i];
    }
    pieces->count = 2;
    pieces->total = sizeof PIECE;
    return PROFILE_FOUND;
}

bool jpeg_icc_gather(const JpegIccPieces& pieces, uint8_t* out, size_t out_size)
{
    if (!gather_succeeds || out_size < pieces.total)
        return false;
    memset(out, 0x42, pieces.total);
    return true;
}

void* colour_alloc(size_t bytes)
{
    ++live_blocks;
    return malloc(bytes ? bytes : 1);
}

void colour_free(void* block)
{
    if (block)
        --live_blocks;
    free(block);
}

namespace {

TEST(EmbeddedProfileSeam, AGatherThatFailsLeavesNoProfileAndNoBlock)
{
    const uint8_t file[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "gathered" : "gather failed");
        gather_succeeds = succeeds;
        EmbeddedProfile profile;
        EXPECT_TRUE(embedded_profile_jpeg(file, sizeof file, &profile));
        if (succeeds) {
            ASSERT_NE(profile.data, nullptr);
            EXPECT_EQ(profile.size, sizeof PIECE);
            EXPECT_EQ(profile.data[0], 0x42);
            EXPECT_EQ(profile.data[sizeof PIECE - 1], 0x42);
        } else {
            EXPECT_EQ(profile.data, nullptr);
            EXPECT_EQ(profile.size, 0u);
            EXPECT_EQ(live_blocks, 0u);
        }
        embedded_profile_release(&profile);
        EXPECT_EQ(live_blocks, 0u);
    }
}

}  // namespace
