// The reader's own decoders over this machine's libjpeg-turbo, libspng and
// libwebp (Debian's), with AddressSanitizer and UndefinedBehaviorSanitizer:
// every fixture against its reference, every way a file can be cut short
// or damaged (no read outside the file, no pixel left unwritten by a decode
// that says it succeeded), and the failures that must refuse a file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoded_manifest.h"
#include "file_bytes.h"
#include "memory_target.h"
#include "reader/decode/image_decoders.h"

namespace {

std::string fixture(const std::string& name)
{
    return std::string(FIXTURE_DIR) + "/" + name;
}

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    int prepared = 0;
};

// The bytes copied into a block of their exact size, so that any read past
// the end is an AddressSanitizer report.
Decoded decode(const std::vector<uint8_t>& file, uint64_t max_pixels = 1ull << 26)
{
    Decoded d;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.empty() ? 1 : file.size()]);
    if (!file.empty())
        memcpy(exact.get(), file.data(), file.size());
    const ImageDecoder* decoder = image_decoder_for(exact.get(), file.size());
    if (!decoder) {
        d.error = "no decoder";
        return d;
    }
    MemoryTarget target;
    target.max_pixels = max_pixels;
    target.convert_colour = true;   // as the handle does: CIELab is converted even without a profile
    DecodeError error = {};
    d.ok = decoder->decode(exact.get(), file.size(), &target.base, &error);
    d.error = error.text;
    d.pixels = std::move(target.pixels);
    d.width = target.width;
    d.height = target.height;
    d.prepared = target.prepared;
    return d;
}

// A decode that reports success has written every pixel: the target
// starts with alpha bytes of 0xCD and every pixel comes out opaque.
bool complete(const Decoded& d)
{
    return d.pixels.size() == static_cast<size_t>(d.width) * d.height * 4 && all_opaque(d.pixels);
}

TEST(Decoders, EveryFixtureMatchesItsReference)
{
    const std::vector<uint8_t> manifest = file_bytes(fixture("decoded.txt"));
    const std::vector<DecodedCase> cases = decoded_cases(std::string(manifest.begin(), manifest.end()));
    ASSERT_GT(cases.size(), 40u);
    for (const DecodedCase& c : cases) {
        SCOPED_TRACE(c.name + ":" + c.what);
        const Decoded d = decode(file_bytes(fixture(c.name)));
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.width, static_cast<uint32_t>(c.width));
        ASSERT_EQ(d.height, static_cast<uint32_t>(c.height));
        const int worst = worst_difference(d.pixels, file_bytes(fixture(c.name + ".rgb")), c.width, c.height);
        EXPECT_GE(worst, 0) << "the reference's size";
        EXPECT_LE(worst, c.max_diff);
        EXPECT_TRUE(complete(d));
    }
}

// One of each way a decoder fills its sink.
const char* const damage_sources[] = {"j420.jpg",          "progressive.jpg",       "arithmetic.jpg",
                                      "cmyk.jpg",          "camera_6.jpg",          "png_c6_d8.png",
                                      "png_c2_d16.png",    "png_c3_d2_interlaced.png", "png_exif_6.png",
                                      "png_text.png",      "lossy.webp",            "alpha_lossless.webp",
                                      "animated.webp",     "webp_exif_8.webp",      "bmp_v5_alpha.bmp",
                                      "bmp_rle8_delta.bmp", "bmp_rle4.bmp",         "bmp_4bit.bmp",
                                      "bmp_565.bmp",       "bmp_os2.bmp",           "dib_plain.dib",
                                      "ico_entries.ico",   "ico_png.ico",           "gif_interlaced.gif",
                                      "gif_small_frame.gif", "gif_no_table.gif",    "tiff_lzw_rgb.tif",
                                      "tiff_planar.tif",   "tiff_rgb16.tif",        "tiff_jpeg.tif",
                                      "tiff_tiled.tif",    "tiff_orient_6.tif",     "tiff_lab.tif"};

TEST(Decoders, EveryPrefixOfAFileIsRefusedOrDecodedWhole)
{
    for (const char* name : damage_sources) {
        const std::vector<uint8_t> whole = file_bytes(fixture(name));
        ASSERT_FALSE(whole.empty()) << name;
        int whole_decodes = 0;
        for (size_t length = 0; length < whole.size(); ++length) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const Decoded d = decode(cut);
            if (d.ok) {
                ++whole_decodes;
                ASSERT_TRUE(complete(d)) << name << " cut to " << length;
            }
        }
        // Only what follows the picture may be missing (an end marker, IEND).
        EXPECT_LE(whole_decodes, 16) << name;
    }
}

TEST(Decoders, FlippedBitsNeverReachOutsideTheFileAndSuccessMeansWhole)
{
    std::mt19937 random(14);
    for (const char* name : damage_sources) {
        const std::vector<uint8_t> whole = file_bytes(fixture(name));
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> damaged = whole;
            const int flips = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            const Decoded d = decode(damaged, 1u << 22);
            if (d.ok) {
                ASSERT_TRUE(complete(d)) << name << " round " << round;
            }
        }
    }
}

TEST(Decoders, AJpegThatEndsMidScanIsRefusedInTheLibrarysWords)
{
    // libjpeg would give the rest of the picture as grey and warn; a file
    // cut short is refused like a truncated PNG or WebP.
    for (const char* name : {"j420.jpg", "restart.jpg", "progressive.jpg"}) {
        const std::vector<uint8_t> whole = file_bytes(fixture(name));
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5));
        const Decoded d = decode(cut);
        EXPECT_FALSE(d.ok) << name;
        EXPECT_NE(d.error.find("Premature end of JPEG file"), std::string::npos) << name << ": " << d.error;
        // Without only its end marker the library reads past the end for
        // the last rows just the same: refused too.
        const std::vector<uint8_t> no_end(whole.begin(), whole.end() - 2);
        EXPECT_FALSE(decode(no_end).ok) << name;
    }
}

// The offset of a PNG chunk's CRC, or 0.
size_t crc_of_chunk(const std::vector<uint8_t>& png, const char* type)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (memcmp(&png[at + 4], type, 4) == 0)
            return at + 8 + length;
        at += 12 + length;
    }
    return 0;
}

TEST(Decoders, APngWhoseImageDataFailsItsCrcIsRefused)
{
    std::vector<uint8_t> png = file_bytes(fixture("png_c2_d8.png"));
    const size_t crc = crc_of_chunk(png, "IDAT");
    ASSERT_NE(crc, 0u);
    png[crc] ^= 0x01;
    const Decoded d = decode(png);
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find("checksum"), std::string::npos) << d.error;
    // The same damage to an ancillary chunk only drops that chunk.
    EXPECT_TRUE(decode(file_bytes(fixture("png_bad_ancillary_crc.png"))).ok);
}

TEST(Decoders, NoRoomForThePixelsEndsEveryDecoderCleanly)
{
    for (const char* name : {"j420.jpg", "png_c6_d8.png", "png_c6_d8_interlaced.png", "lossy.webp", "animated.webp",
                             "bmp_v5_alpha.bmp"}) {
        const Decoded d = decode(file_bytes(fixture(name)), 1);
        EXPECT_FALSE(d.ok) << name;
        EXPECT_EQ(d.prepared, 1) << name << " asks once";
        EXPECT_NE(d.error.find("no room"), std::string::npos) << name << ": " << d.error;
    }
}

TEST(Decoders, TheFirstBytesPickTheDecoder)
{
    const struct {
        std::vector<uint8_t> bytes;
        const ImageDecoder* want;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, &jpeg_decoder},
        {{0xFF, 0xD8}, nullptr},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, &png_decoder},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, nullptr},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, &webp_decoder},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, nullptr},
        {{'G', 'I', 'F', '8', '9', 'a'}, &gif_decoder},
        {{'G', 'I', 'F', '8', '9'}, nullptr},
        {{'I', 'I', 42, 0}, &tiff_decoder},
        {{'M', 'M', 0, 43}, &tiff_decoder},
        {{'M', 'M', 42, 0}, nullptr},
        {{'B', 'M', 0, 0}, nullptr},   // no header after the signature
        {{0, 0, 1, 0, 1, 0}, nullptr},  // an icon directory without its entry
        {{}, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image_decoder_for(c.bytes.data(), c.bytes.size()), c.want);
    const std::vector<uint8_t> alpha_bmp = file_bytes(fixture("bmp_v5_alpha.bmp"));
    EXPECT_EQ(image_decoder_for(alpha_bmp.data(), alpha_bmp.size()), &bmp_decoder);
    EXPECT_EQ(image_decoder_for(nullptr, 10), nullptr);
}

}  // namespace
