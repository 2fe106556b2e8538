/*
 * Checks the 54 bytes of headers that bmp_headers writes and the frame sizes that
 * frame_geometry_make takes or refuses. The headers are tested in two independent ways: as whole
 * hex strings against recorded files, then field by field against numbers worked out here from
 * width and height. The geometry test ends by writing headers for frames just under the size
 * limit, which joins the two halves: a geometry that is accepted must also fit the 32-bit header
 * fields.
 */
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"
#include "writer/encode/bmp_encoder.h"

namespace {

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Put together byte by byte, so alignment and the host's byte order do not matter. The top byte is
// widened first: as a promoted int, 128 or more shifted left by 24 would not fit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Headers of files Wine's GDI+ BMP encoder wrote from 24-bit bottom-up
// sections of these sizes (plughost export through the GDI+ writer).
struct GdiplusHeaders {
    int32_t width, height;
    // The 54 bytes as 108 hex digits. For 5x2 a row is 15 bytes padded to 16, so the image is 32
    // (20000000) and the file 86 (56000000).
    const char* bytes;
} const gdiplus_written[] = {
    {1, 3, "424d42000000000000003600000028000000010000000300000001001800000000000c000000c40e0000c40e00000000000000000000"},
    {2, 3, "424d4e0000000000000036000000280000000200000003000000010018000000000018000000c40e0000c40e00000000000000000000"},
    {3, 2, "424d4e0000000000000036000000280000000300000002000000010018000000000018000000c40e0000c40e00000000000000000000"},
    {5, 2, "424d560000000000000036000000280000000500000002000000010018000000000020000000c40e0000c40e00000000000000000000"},
    {641, 3, "424dc2160000000000003600000028000000810200000300000001001800000000008c160000c40e0000c40e00000000000000000000"},
};

TEST(BmpHeaders, EqualWhatThePlatformEncoderWrites)
{
    for (const auto& c : gdiplus_written) {
        uint8_t out[BMP_HEADERS_SIZE];
        bmp_headers(geometry_of(c.width, c.height), out);
        EXPECT_EQ(hex(out, sizeof out), c.bytes) << c.width << "x" << c.height;
    }
}

TEST(BmpHeaders, FieldByField)
{
    struct Case { int32_t width, height; } const cases[] = {{1, 1}, {2, 7}, {3, 5}, {5, 1}, {641, 2}, {1919, 3}, {3840, 2160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        uint8_t h[BMP_HEADERS_SIZE];
        bmp_headers(geometry_of(c.width, c.height), h);
        // Rounds a row up to a multiple of four: width 5 gives 15 + 3 = 18, masked to 16, and 641
        // gives 1923, then 1924.
        const uint32_t stride = (uint32_t(c.width) * 3 + 3) & ~3u;
        const uint32_t image = stride * uint32_t(c.height);
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(le32(h + 2), image + 54) << "bfSize";
        EXPECT_EQ(le32(h + 6), 0u) << "bfReserved";
        EXPECT_EQ(le32(h + 10), 54u) << "bfOffBits";
        EXPECT_EQ(le32(h + 14), 40u) << "biSize";
        EXPECT_EQ(int32_t(le32(h + 18)), c.width);
        EXPECT_EQ(int32_t(le32(h + 22)), c.height) << "positive: bottom-up";
        EXPECT_EQ(le16(h + 26), 1) << "biPlanes";
        EXPECT_EQ(le16(h + 28), 24) << "biBitCount";
        EXPECT_EQ(le32(h + 30), 0u) << "BI_RGB";
        EXPECT_EQ(le32(h + 34), image) << "biSizeImage";
        EXPECT_EQ(le32(h + 38), 3780u);
        EXPECT_EQ(le32(h + 42), 3780u);
        EXPECT_EQ(le32(h + 46), 0u);
        EXPECT_EQ(le32(h + 50), 0u);
    }
}

// The frame may be at most INT32_MAX bytes: its size is in every field,
// up to that limit.
TEST(FrameGeometry, RefusesSizesThatDoNotFit)
{
    // Two of these miss by one byte: 536870912 rows of 4 bytes make 2147483648, and 715827882
    // pixels are 2147483646 bytes, which fit until padding makes them 2147483648.
    struct Case { int32_t width, height; } const refused[] = {
        {0, 1}, {1, 0}, {-1, 5}, {5, -1}, {INT32_MIN, 1}, {1, 536870912}, {INT32_MAX, 1},
        {715827882, 1}, {46341, 46341}, {INT32_MAX, INT32_MAX},
    };
    for (const auto& c : refused) {
        // Filled with sevens so that a refusal which still stores a stride is noticed.
        FrameGeometry g = {7, 7, 7, 7};
        EXPECT_FALSE(frame_geometry_make(c.width, c.height, &g)) << c.width << "x" << c.height;
        EXPECT_EQ(g.stride, 7u) << "untouched";
    }
    // The last two are the largest that fit: both come to 2147483644 bytes, the highest multiple
    // of four below INT32_MAX.
    struct Fits { int32_t width, height; size_t stride; } const fits[] = {
        {1, 1, 4}, {2, 3, 8}, {3, 1, 12}, {5, 2, 16}, {641, 7, 1924}, {1, 536870911, 4}, {715827881, 1, 2147483644},
    };
    for (const auto& c : fits) {
        FrameGeometry g = {};
        ASSERT_TRUE(frame_geometry_make(c.width, c.height, &g)) << c.width << "x" << c.height;
        EXPECT_EQ(g.stride, c.stride);
        EXPECT_EQ(g.frame_bytes, c.stride * size_t(c.height));
    }
    // Frames just under the limit: one pixel wide and very tall, one row very wide.
    uint8_t h[BMP_HEADERS_SIZE];
    bmp_headers(geometry_of(1, 536870911), h);
    EXPECT_EQ(le32(h + 34), 2147483644u);
    // With the headers added the file is 2147483698 bytes, past INT32_MAX, so this field has to be
    // computed and read as unsigned.
    EXPECT_EQ(le32(h + 2), 2147483644u + 54);
    bmp_headers(geometry_of(715827881, 1), h);
    EXPECT_EQ(le32(h + 34), 2147483644u);
}

} // namespace
