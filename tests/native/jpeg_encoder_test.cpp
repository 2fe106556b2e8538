/*
 * Encodes synthetic frames with the writer's JPEG encoder and checks the files by reading them
 * back through libjpeg. A test builds host rows, encode() turns them into file bytes, and decode()
 * returns the header fields, the quantisation tables and the pixels in the same host layout, so
 * psnr() can compare input and output row by row. The helpers report failure as an empty file or
 * as ok left false. The tests of encoder reuse and of refused sizes call create, encode and free
 * directly, because they need one encoder across frames or the Status it fills.
 */
#include <math.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "tests/native/host_frame.h"
#include "writer/encode/jpeg_encoder.h"

namespace {

// The standard tables (JPEG Annex K), natural order.
const int standard_luma[64] = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int standard_chroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The standard quality scaling: 0 taken as 1, baseline values 1..255.
int scaled(int base, int quality)
{
    // Also keeps the division below away from zero, and gives negative qualities the same tables
    // as quality 1.
    if (quality <= 0)
        quality = 1;
    // The two branches meet at 50, where the scale is 100 and the base values come out unchanged;
    // 75 gives 50 and 100 gives 0.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    // Adding 50 before dividing by 100 rounds to nearest. A base of 16 becomes (16 * 50 + 50) /
    // 100 = 8 at quality 75, 800 clamped to 255 at quality 1, and 0 raised to 1 at quality 100.
    long v = (long(base) * scale + 50) / 100;
    return v < 1 ? 1 : v > 255 ? 255 : int(v);
}

// The defaults are values the tests reject: progressive and arithmetic start true and density_unit
// at -1, so a result that was not filled in cannot pass for a baseline file.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    bool progressive = true, arithmetic = true, jfif = false;
    int density_unit = -1, x_density = 0, y_density = 0;
    int samp[3][2] = {};
    std::vector<int> quant[2];
    std::vector<uint8_t> rows;   // host layout, BGR bottom-up
};

// libjpeg hands its callbacks only a pointer to base. It has to stay the first member, because the
// callbacks cast that pointer back to Fail to reach escape and warnings.
struct Fail {
    jpeg_error_mgr base;
    jmp_buf escape;
    int warnings = 0;
};

// libjpeg requires error_exit not to return, so control jumps back to the setjmp in decode().
void fail_exit(j_common_ptr cinfo) { longjmp(reinterpret_cast<Fail*>(cinfo->err)->escape, 1); }

// libjpeg passes a level of -1 for a warning and 0 or more for trace messages, which are ignored
// here.
void count_warning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++reinterpret_cast<Fail*>(cinfo->err)->warnings;
}

// The system's libjpeg; any warning (corrupt data) counts as a failure.
Decoded decode(const uint8_t* data, size_t size)
{
    Decoded d;
    jpeg_decompress_struct cinfo;
    Fail fail;
    // jpeg_std_error fills in the whole table, so the two overrides have to come after it, and the
    // table must be in place before jpeg_create_decompress, which can itself report an error.
    cinfo.err = jpeg_std_error(&fail.base);
    fail.base.error_exit = fail_exit;
    fail.base.emit_message = count_warning;
    // An error in any libjpeg call below lands here. The decoder is destroyed and a fresh Decoded
    // is returned, with ok false and no half-read fields.
    if (setjmp(fail.escape)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded();
    }
    jpeg_create_decompress(&cinfo);
    // The source reads straight from the caller's bytes, which must stay alive until decoding
    // ends.
    jpeg_mem_src(&cinfo, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    d.width = int(cinfo.image_width);
    d.height = int(cinfo.image_height);
    d.components = cinfo.num_components;
    d.progressive = cinfo.progressive_mode;
    d.arithmetic = cinfo.arith_code;
    d.jfif = cinfo.saw_JFIF_marker;
    d.density_unit = cinfo.density_unit;
    d.x_density = cinfo.X_density;
    d.y_density = cinfo.Y_density;
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        d.samp[c][0] = cinfo.comp_info[c].h_samp_factor;
        d.samp[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
    // A table absent from the file leaves its vector empty, which the size assertions catch before
    // indexing. libjpeg keeps quantval in natural order, so entries line up with the standard
    // tables above without undoing the zigzag.
    for (int t = 0; t < 2; ++t)
        if (cinfo.quant_tbl_ptrs[t])
            d.quant[t].assign(cinfo.quant_tbl_ptrs[t]->quantval, cinfo.quant_tbl_ptrs[t]->quantval + 64);
    // jpeg_read_header sets a default output colour space, so the choice of BGR has to follow it
    // and precede jpeg_start_decompress.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const size_t stride = host_stride(d.width);
    d.rows.assign(stride * d.height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg delivers the top row first while the host layout starts at the bottom: with a
        // height of 3, scanline 0 goes to row 2 and scanline 2 to row 0.
        JSAMPROW row = d.rows.data() + (d.height - 1 - cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Read only after jpeg_finish_decompress, so that warnings raised anywhere in the pixel data
    // are counted.
    d.ok = fail.warnings == 0;
    return d;
}

// Into a buffer of exactly the advertised bound, so the sanitizer catches
// any write past it.
std::vector<uint8_t> encode(int w, int h, int quality, const std::vector<uint8_t>& rows)
{
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> out(jpeg_file_bound(g, quality));
    JpegEncoder* e = jpeg_encoder_create(g, quality, out.data(), out.size(), nullptr);
    // A refused encoder and a jpeg_encode that returns 0 both give an empty vector, so callers
    // test for empty().
    if (!e)
        return {};
    out.resize(jpeg_encode(e, rows.data(), nullptr));
    jpeg_encoder_free(e);
    return out;
}

// Compares the w * 3 colour bytes of each row and skips the padding. Identical pictures return 99,
// since the formula would divide by zero; a mean squared error of 1 gives about 48.1 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h)
{
    double sum = 0;
    const size_t stride = host_stride(w);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) {
            const double e = double(a[y * stride + i]) - b[y * stride + i];
            sum += e * e;
        }
    return sum == 0 ? 99 : 10 * log10(255.0 * 255.0 * w * h * 3 / sum);
}

// Baseline: the frame header is SOF0, and no other SOF marker appears.
bool baseline_sof(const std::vector<uint8_t>& f)
{
    // The scan starts after the two-byte SOI marker, and the first SOF found decides the answer.
    // C4, C8 and CC share the range but mark Huffman tables, a reserved code and arithmetic
    // conditioning, so they are passed over.
    for (size_t i = 2; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xCF && f[i + 1] != 0xC4 && f[i + 1] != 0xC8 &&
            f[i + 1] != 0xCC)
            return f[i + 1] == 0xC0;
    return false;
}

TEST(JpegEncoder, QuantisationTablesAreTheStandardOnesScaled)
{
    const auto rows = host_frame(64, 48, Fill::gradient, 0x5A);
    // Quality 0 checks the clamp to 1, and 50, 75 and 100 cover the upper branch of the scaling,
    // with 100 driving every entry to 1.
    for (int quality : {0, 1, 50, 75, 100}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const auto file = encode(64, 48, quality, rows);
        const Decoded d = decode(file.data(), file.size());
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.quant[0].size(), 64u);
        ASSERT_EQ(d.quant[1].size(), 64u);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(d.quant[0][i], scaled(standard_luma[i], quality)) << "luma " << i;
            EXPECT_EQ(d.quant[1][i], scaled(standard_chroma[i], quality)) << "chroma " << i;
        }
    }
}

// Chroma halved both ways below quality 90, whole from 90.
TEST(JpegEncoder, SamplingFollowsTheQuality)
{
    // 33 x 17 is one past a multiple of 16 and of 8 on each side, so both samplings end in partly
    // filled blocks.
    const auto rows = host_frame(33, 17, Fill::gradient, 0x21);
    // Runs past both ends of 1..100, so out-of-range qualities must still give a readable file
    // with the sampling of their side of 90.
    for (int quality = -5; quality <= 105; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const auto file = encode(33, 17, quality, rows);
        const Decoded d = decode(file.data(), file.size());
        ASSERT_TRUE(d.ok);
        const int luma = quality >= 90 ? 1 : 2;
        EXPECT_EQ(d.samp[0][0], luma);
        EXPECT_EQ(d.samp[0][1], luma);
        for (int c = 1; c < 3; ++c) {
            EXPECT_EQ(d.samp[c][0], 1);
            EXPECT_EQ(d.samp[c][1], 1);
        }
    }
}

TEST(JpegEncoder, BaselineJfifAt96Dpi)
{
    for (int w : {1, 2, 3, 5, 641, 1919})
        for (int h : {1, 3, 17}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const auto rows = host_frame(w, h, Fill::gradient, 0xEE);
            const auto file = encode(w, h, 75, rows);
            ASSERT_FALSE(file.empty());
            const Decoded d = decode(file.data(), file.size());
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_EQ(d.components, 3);
            EXPECT_FALSE(d.progressive);
            EXPECT_FALSE(d.arithmetic);
            EXPECT_TRUE(baseline_sof(file));
            EXPECT_TRUE(d.jfif);
            // Unit 1 in the JFIF header means dots per inch; 0 would make the two densities a mere
            // aspect ratio.
            EXPECT_EQ(d.density_unit, 1);
            EXPECT_EQ(d.x_density, 96);
            EXPECT_EQ(d.y_density, 96);
        }
}

// The picture comes out upright and in its colours: a red top half over a
// blue bottom half (host row 0 is the bottom).
TEST(JpegEncoder, UprightAndInBgrOrder)
{
    const int w = 32, h = 32;
    std::vector<uint8_t> rows(host_stride(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rows.data() + y * host_stride(w) + 3 * x;
            (y < h / 2 ? p[0] : p[2]) = 255;
        }
    const auto file = encode(w, h, 90, rows);
    const Decoded d = decode(file.data(), file.size());
    ASSERT_TRUE(d.ok);
    // Both samples lie well inside their half, four rows from the outer edge and eight pixels in,
    // so blurring at the colour boundary does not reach them. The limits of 200 and 60 leave room
    // for lossy coding.
    const uint8_t* bottom = d.rows.data() + 4 * host_stride(w) + 3 * 8;
    const uint8_t* top = d.rows.data() + (h - 4) * host_stride(w) + 3 * 8;
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
}

TEST(JpegEncoder, PaddingNeverChangesTheFile)
{
    for (int w : {1, 2, 3, 5, 641}) {
        // Both calls use the same seed and differ only in the fill value of the padding, so a
        // difference between the files could come only from padding bytes being read as picture.
        const auto a = encode(w, 9, 75, host_frame(w, 9, Fill::random, 0x00, 4));
        const auto b = encode(w, 9, 75, host_frame(w, 9, Fill::random, 0xFF, 4));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b) << "width " << w;
    }
}

TEST(JpegEncoder, PsnrRisesWithQuality)
{
    const int w = 320, h = 240;
    const auto rows = host_frame(w, h, Fill::gradient, 0);
    double last = 0;
    for (int quality : {1, 25, 50, 75, 95}) {
        const auto file = encode(w, h, quality, rows);
        const Decoded d = decode(file.data(), file.size());
        ASSERT_TRUE(d.ok);
        const double p = psnr(d.rows, without_padding(rows, w, h), w, h);
        // Each step must beat the one before, so two qualities that gave the same picture would
        // fail too.
        EXPECT_GT(p, last) << "quality " << quality;
        last = p;
    }
    EXPECT_GT(last, 35.0);
}

// The output buffer is sized once from a bound that holds for the worst
// content of each sampling: noise at the highest quality that has it.
TEST(JpegEncoder, BoundHoldsForNoiseAtTheHighestQualityOfEachSampling)
{
    for (int quality : {89, 100})
        for (int w : {1, 7, 8, 16, 33, 250})
            for (int h : {1, 9, 16, 31}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " quality " + std::to_string(quality));
                const auto rows = host_frame(w, h, Fill::random, 0x77, w * h);
                const auto file = encode(w, h, quality, rows);
                ASSERT_FALSE(file.empty());
                EXPECT_TRUE(decode(file.data(), file.size()).ok);
            }
    // 4:4:4 needs twice the bytes a pixel of 4:2:0, in smaller whole blocks.
    EXPECT_EQ(jpeg_file_bound(geometry_of(1920, 1080), 89), size_t(1920) * 1088 * 3 + 2048);
    // 1080 is already a whole number of 8-row blocks and stays as it is, while 4:2:0 above rounds
    // it up to 1088, a multiple of 16.
    EXPECT_EQ(jpeg_file_bound(geometry_of(1920, 1080), 90), size_t(1920) * 1080 * 6 + 2048);
}

TEST(JpegEncoder, OneEncoderForManyFrames)
{
    const int w = 48, h = 40;
    const auto a = host_frame(w, h, Fill::random, 0, 1), b = host_frame(w, h, Fill::gradient, 0, 2);
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> out(jpeg_file_bound(g, 80));
    JpegEncoder* e = jpeg_encoder_create(g, 80, out.data(), out.size(), nullptr);
    ASSERT_NE(e, nullptr);
    // Each encode overwrites out, so a file must be copied before the next call if it is to be
    // compared later.
    const auto file = [&out](size_t size) { return std::vector<uint8_t>(out.begin(), out.begin() + size); };
    const size_t size = jpeg_encode(e, a.data(), nullptr);
    ASSERT_NE(size, 0u);
    const std::vector<uint8_t> first = file(size);
    EXPECT_NE(file(jpeg_encode(e, b.data(), nullptr)), first);
    // Encoding a again after b must give the first bytes, which shows that nothing from an earlier
    // frame carries over into the next.
    EXPECT_EQ(file(jpeg_encode(e, a.data(), nullptr)), first);
    Status status = {};
    EXPECT_EQ(jpeg_encode(e, nullptr, &status), 0u);
    EXPECT_NE(status.reason, REASON_OK);
    jpeg_encoder_free(e);
}

// Sides over JPEG's limit, and bounds over INT32_MAX: at 26000 x 26000
// the frame fits (2028 MB) but its 4:4:4 bound does not; at 26752 x 26757
// the frame just fits and its 4:2:0 bound, in whole 16-row MCUs, does not.
TEST(JpegEncoder, RefusesSizesThatDoNotFit)
{
    uint8_t out[64];
    // In figures: 26000 * 26000 * 6 is 4,056,000,000, far over INT32_MAX (2,147,483,647). 26752 *
    // 26757 * 3 is 2,147,409,792 and fits, but rounding the height up to 26768 makes it
    // 2,148,292,608.
    struct Case { int32_t width, height, quality; } const refused[] = {
        {65501, 1, 75}, {1, 65501, 75}, {65501, 1, 95}, {26000, 26000, 90}, {26752, 26757, 75},
    };
    for (const auto& r : refused) {
        const FrameGeometry g = geometry_of(r.width, r.height);
        // Shows that geometry_of accepted the frame, so the refusal below comes from the JPEG
        // limits.
        ASSERT_NE(g.width, 0) << "a frame that fits";
        EXPECT_EQ(jpeg_file_bound(g, r.quality), 0u) << r.width << "x" << r.height;
        Status status = {};
        EXPECT_EQ(jpeg_encoder_create(g, r.quality, out, sizeof out, &status), nullptr) << r.width << "x" << r.height;
        EXPECT_EQ(status.reason, REASON_TOO_LARGE) << r.width << "x" << r.height;
    }
    // The accepting side of the same limits: 26000 is a multiple of 16, so at quality 89 the bound
    // is 2,028,000,000 + 2048, and 65500 is the longest side allowed.
    EXPECT_NE(jpeg_file_bound(geometry_of(26000, 26000), 89), 0u);
    EXPECT_NE(jpeg_file_bound(geometry_of(65500, 1), 100), 0u);
    EXPECT_EQ(jpeg_encoder_create(geometry_of(8, 8), 75, nullptr, 100, nullptr), nullptr);
    jpeg_encoder_free(nullptr);
}

} // namespace
