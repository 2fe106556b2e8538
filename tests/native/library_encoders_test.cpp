// The writer's TIFF, GIF and WebP encoders over this machine's libtiff,
// giflib and libwebp, each file read back by the library's own decoder:
// TIFF and lossless WebP exact with TIFF's baseline tags, GIF whole and
// exact where the frame has few colours, lossy WebP within bounds; every
// frame of an export the same file; sizes from 1x1 up with every row
// padding.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "tests/native/frame_kinds.h"
#include "tests/native/host_frame.h"
#include "writer/encode/gif_encoder.h"
#include "writer/encode/tiff_encoder.h"
#include "writer/encode/webp_encoder.h"

namespace {

// Widths 1, 2, 3, 5 and 641 give rows whose length is not a multiple of four bytes. 641 x 37 also
// needs more than one TIFF strip, as 65536 / 1923 leaves room for at most 34 rows.
const int SIZES[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 9}, {641, 37}, {1920, 11}, {64, 48}};

// The host rows top-down as RGB, width * 3 bytes a row.
std::vector<uint8_t> top_down_rgb(const std::vector<uint8_t>& rows, int width, int height)
{
    // The result is packed without row padding, as the library decoders return it. In a 5 x 9
    // frame the first red byte comes from byte 2 of host row 8, the last one stored.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    rows[static_cast<size_t>(height - 1 - y) * host_stride(width) + x * 3 + 2 - c];
    return rgb;
}

// Takes two packed pictures of the same size, so no stride is needed. Equal pictures return 99 in
// place of a division by zero.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squared += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return squared == 0 ? 99 : 10 * log10(255.0 * 255.0 * a.size() / squared);
}

// --- TIFF: libtiff reads it from memory ----------------------------------------------

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Serves libtiff directly and giflib through gif_read. A request that runs past the end gets the
// bytes that are left, and 0 at the end.
tmsize_t memory_read(thandle_t h, void* buffer, tmsize_t n)
{
    Memory* m = static_cast<Memory*>(h);
    // The comparison comes first because at can lie beyond size after a seek, and the unsigned
    // subtraction would then wrap to a huge count.
    const size_t count = m->at >= m->size ? 0 : std::min<size_t>(static_cast<size_t>(n), m->size - m->at);
    memcpy(buffer, m->data + m->at, count);
    m->at += count;
    return static_cast<tmsize_t>(count);
}
// The file is only read, so any attempt to write reports failure.
tmsize_t memory_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t memory_seek(thandle_t h, toff_t to, int whence)
{
    Memory* m = static_cast<Memory*>(h);
    // The position is not clamped here; memory_read copes with one past the end.
    m->at = static_cast<size_t>(whence == SEEK_SET ? to : whence == SEEK_CUR ? m->at + to : m->size + to);
    return m->at;
}
// Nothing to release: the bytes belong to the caller's vector.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return static_cast<Memory*>(h)->size; }

TEST(TiffEncoder, BaselineRgbReadBackExactly)
{
    for (const auto& s : SIZES) {
        const int width = s[0], height = s[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<uint8_t> rows = host_frame(width, height, Fill::random, 0xA5, width + height);
        TiffEncoder* e = tiff_encoder_create(geometry_of(width, height));
        ASSERT_NE(e, nullptr);
        const uint8_t* data = nullptr;
        const size_t size = tiff_encode(e, rows.data(), &data);
        ASSERT_GT(size, 0u);
        // The encoder hands out a pointer that the test does not free, so the bytes are copied
        // before the second encode can reuse the memory.
        const std::vector<uint8_t> file(data, data + size);
        const uint8_t* again = nullptr;
        EXPECT_EQ(tiff_encode(e, rows.data(), &again), size);
        EXPECT_EQ(std::vector<uint8_t>(again, again + size), file) << "the next frame the same file";
        // libtiff keeps a pointer to m and reads through it until TIFFClose, so m and file must
        // outlive t. The m in the open mode turns memory mapping off, which is why the two mapping
        // callbacks can be null.
        Memory m = {file.data(), file.size(), 0};
        // "c": the strips as written, not chopped into smaller ones on reading.
        TIFF* t = TIFFClientOpen("m", "rmc", &m, memory_read, memory_write, memory_seek, memory_close, memory_size,
                                 nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        uint32_t w = 0, h = 0, rows_per_strip = 0;
        uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, orientation = 0, unit = 0, planar = 0;
        float xres = 0, yres = 0;
        // TIFFGetField returns 0 for a missing tag, so each line demands that the tag is present
        // as well as right.
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && w == static_cast<uint32_t>(width));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) && h == static_cast<uint32_t>(height));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits) && bits == 8);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples) && samples == 3);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_COMPRESSION, &compression) && compression == COMPRESSION_NONE);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation == ORIENTATION_TOPLEFT);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar) && planar == PLANARCONFIG_CONTIG);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_INCH);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && xres == 96.0f);
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && yres == 96.0f);
        // Strips of at most 64 KiB, as large as that allows.
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows_per_strip));
        // A picture shorter than a full strip is expected to state its own height.
        EXPECT_EQ(rows_per_strip, std::min<uint32_t>(tiff_rows_per_strip(width), height));
        // The larger limit is for a single row that is over 64 KiB by itself, which still has to
        // go in one strip.
        EXPECT_LE(static_cast<uint64_t>(rows_per_strip) * width * 3, std::max<uint64_t>(65536, width * 3));
        std::vector<uint8_t> got(static_cast<size_t>(width) * height * 3);
        // Rows are read in order from the top, which matches the top-left orientation checked
        // above.
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(TIFFReadScanline(t, got.data() + static_cast<size_t>(y) * width * 3, y, 0), 1);
        TIFFClose(t);
        EXPECT_EQ(got, top_down_rgb(rows, width, height));
        tiff_encoder_free(e);
    }
    // A row of 1920 pixels is 5760 bytes and 65536 / 5760 gives 11. A row of 30000 pixels is 90000
    // bytes, more than the limit, so the count stops at 1 and not 0.
    EXPECT_EQ(tiff_rows_per_strip(1920), 11u);
    EXPECT_EQ(tiff_rows_per_strip(30000), 1u);
}

// --- GIF: giflib reads it from memory ------------------------------------------------

int gif_read(GifFileType* gif, GifByteType* out, int n)
{
    // UserData is the pointer given to DGifOpen, here the Memory in gif_picture.
    Memory* m = static_cast<Memory*>(gif->UserData);
    return static_cast<int>(memory_read(m, out, n));
}

// The picture a GIF holds, top-down RGB; empty when giflib refuses it.
std::vector<uint8_t> gif_picture(const uint8_t* data, size_t size, int* width, int* height)
{
    Memory m = {data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&m, gif_read, &error);
    std::vector<uint8_t> rgb;
    if (gif == nullptr)
        return rgb;
    // Demands exactly one image and a global colour map. Otherwise width and height keep the
    // caller's values and the result is empty, so the size assertions in the test fail.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SColorMap != nullptr) {
        *width = gif->SWidth;
        *height = gif->SHeight;
        const SavedImage& image = gif->SavedImages[0];
        for (int i = 0; i < gif->SWidth * gif->SHeight; ++i) {
            // Each raster byte is an index into the global colour map and expands to three bytes
            // of RGB.
            const GifColorType& c = gif->SColorMap->Colors[image.RasterBits[i]];
            rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
        }
    }
    DGifCloseFile(gif, &error);
    return rgb;
}

TEST(GifEncoder, OneWholeStandaloneImage)
{
    for (const auto& s : SIZES) {
        const int width = s[0], height = s[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Few colours: exact; a photo-like frame: far above the fixed palette's 22 dB.
        for (const Kind kind : {Kind::two_colours, Kind::photo}) {
            const std::vector<uint8_t> rows = frame_of(kind, width, height);
            GifEncoder* e = gif_encoder_create(geometry_of(width, height));
            ASSERT_NE(e, nullptr);
            const uint8_t* data = nullptr;
            const size_t size = gif_encode(e, rows.data(), &data);
            // Makes sure that the six signature bytes and the last byte exist before they are
            // read.
            ASSERT_GT(size, 6u);
            EXPECT_EQ(memcmp(data, "GIF87a", 6), 0);
            EXPECT_EQ(data[size - 1], 0x3B) << "the trailer";
            int w = 0, h = 0;
            const std::vector<uint8_t> got = gif_picture(data, size, &w, &h);
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            const std::vector<uint8_t> want = top_down_rgb(rows, width, height);
            if (kind == Kind::two_colours) {
                EXPECT_EQ(got, want);
            } else if (width * height >= 1000) {
                EXPECT_GT(psnr(got, want), 30.0);
            }
            gif_encoder_free(e);
        }
    }
    // One pixel over the largest side that GIF's 16-bit size fields can hold.
    EXPECT_EQ(gif_encoder_create(geometry_of(65536, 1)), nullptr) << "over GIF's 65535";
}

// --- WebP: libwebp decodes it ----------------------------------------------------------

TEST(WebpEncoder, LosslessAt100LossyBelow)
{
    for (const auto& s : SIZES) {
        const int width = s[0], height = s[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<uint8_t> rows = frame_of(Kind::photo, width, height);
        const std::vector<uint8_t> want = top_down_rgb(rows, width, height);
        // Quality 150 is taken as 100.
        for (const int32_t quality : {0, 75, 99, 100, 150}) {
            SCOPED_TRACE(quality);
            WebpEncoder* e = webp_encoder_create(geometry_of(width, height), quality);
            ASSERT_NE(e, nullptr);
            const uint8_t* data = nullptr;
            const size_t size = webp_encode(e, rows.data(), &data);
            ASSERT_GT(size, 20u);
            const bool lossless = quality >= 100;
            // The RIFF header takes 12 bytes, RIFF, a size and WEBP, and the first chunk's name
            // follows. VP8L is the lossless format; the lossy name ends in a space.
            EXPECT_EQ(memcmp(data + 12, lossless ? "VP8L" : "VP8 ", 4), 0);
            int w = 0, h = 0;
            uint8_t* rgb = WebPDecodeRGB(data, size, &w, &h);
            ASSERT_NE(rgb, nullptr);
            // The size is checked before the copy below, which takes want.size() bytes from a
            // buffer that libwebp sized from w and h.
            ASSERT_EQ(w, width);
            ASSERT_EQ(h, height);
            const std::vector<uint8_t> got(rgb, rgb + want.size());
            WebPFree(rgb);
            if (lossless) {
                EXPECT_EQ(got, want);
            } else {
                // Within a decibel of the library's own encode at the quality
                // (its simple interface: the default method, 4).
                uint8_t* reference = nullptr;
                // The reference starts from the same RGB pixels and quality, so the comparison
                // adapts to each frame: if the library reaches 40 dB, the writer must get above
                // 39.
                const size_t reference_size =
                    WebPEncodeRGB(want.data(), width, height, width * 3, static_cast<float>(quality), &reference);
                ASSERT_GT(reference_size, 0u);
                uint8_t* decoded = WebPDecodeRGB(reference, reference_size, &w, &h);
                ASSERT_NE(decoded, nullptr);
                const std::vector<uint8_t> theirs(decoded, decoded + want.size());
                // Both buffers were allocated by libwebp and go back through WebPFree; theirs
                // already holds its own copy.
                WebPFree(decoded);
                WebPFree(reference);
                EXPECT_GT(psnr(got, want), psnr(theirs, want) - 1.0);
            }
            webp_encoder_free(e);
        }
    }
    // One pixel over the longest side WebP allows, so creation itself must refuse.
    EXPECT_EQ(webp_encoder_create(geometry_of(16384, 1), 75), nullptr) << "over WebP's 16383";
}

}  // namespace
