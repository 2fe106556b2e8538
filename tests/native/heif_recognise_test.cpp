// Which first bytes go to the HEIF decoder: an ftyp box first, naming a
// HEIF brand as its major brand or among its compatible ones, within the
// box and within the bytes given.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "reader/decode/heif_decoder.h"
#include "reader/decode/image_decoders.h"

namespace {

std::string ftyp(const std::string& major, const std::string& compatible, int declared = -1)
{
    const size_t size = 16 + compatible.size();
    const uint32_t box = declared < 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(declared);
    std::string bytes = {char(box >> 24), char(box >> 16), char(box >> 8), char(box)};
    return bytes + "ftyp" + major + std::string(4, '\0') + compatible;
}

TEST(HeifRecognise, ByTheBrandsOfAnFtypBoxFirst)
{
    const struct {
        std::string bytes;
        bool heif;
        const char* what;
    } cases[] = {
        {ftyp("heic", "mif1heic"), true, "an iPhone's HEIC"},
        {ftyp("avif", "mif1miaf"), true, "AVIF"},
        {ftyp("mif1", "heic"), true, "a HEIF still as major brand"},
        {ftyp("msf1", "hevc"), true, "an image sequence"},
        {ftyp("isom", "iso2avifmif1"), true, "a HEIF brand among the compatible ones"},
        {ftyp("isom", "iso2mp41"), false, "an MP4 video"},
        {ftyp("qt  ", ""), false, "a QuickTime movie"},
        {ftyp("isom", "mif1", 16), false, "the brand past the box's declared end"},
        {ftyp("heic", "", 8), false, "a box too short for its own major brand"},
        {ftyp("heic", "").substr(0, 15), false, "cut before the minor version ends"},
        {"\x00\x00\x00\x18" "moov" "heic" "\x00\x00\x00\x00" "mif1heic", false, "no ftyp box first"},
    };
    for (const auto& c : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(heif_recognises(bytes, c.bytes.size()), c.heif) << c.what;
        EXPECT_EQ(image_decoder_for(bytes, c.bytes.size()) == &heif_decoder, c.heif) << c.what;
    }
}

TEST(HeifRecognise, ABrandCutByTheEndOfTheBytesIsNotRead)
{
    // The compatible brand "heic" would end one byte past what is given.
    const std::string whole = ftyp("isom", "heic");
    EXPECT_FALSE(heif_recognises(reinterpret_cast<const uint8_t*>(whole.data()), whole.size() - 1));
}

}  // namespace
