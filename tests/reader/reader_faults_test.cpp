// Every platform call the reader makes, failed in turn at each of its
// invocations during an open: the open gives null (or, should the reader
// ever recover, a complete handle) and leaves nothing acquired. Each slot
// of the probe module's call table is wrapped by a hook that counts its
// calls, can fail the Nth, and keeps a tally of what is live.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "decoded_manifest.h"
#include "probe_fixture.h"
#include "reader_fixture.h"
#include "tests/support/cpu_features_hidden.h"

namespace {

using namespace probe_hooks;

class ReaderFaults : public ProbeReaderTest {};

TEST_F(ReaderFaults, AnOpenHandleHoldsOnlyItsRecordMappingAndView)
{
    // One file per decoder: whatever the decoding used is gone once open returns.
    for (const char* file : {"orient_6.jpg", "alpha.png", "lossy.webp", "animated.webp", "animated.gif", "tiff_planar.tif",
                             "tiff_lzw_rgb.tif", "bmp_rle8_delta.bmp", "ico_entries.ico", "heif/fault_plain.heic",
                             "heif/fault_deep_alpha.avif"}) {
        reset_live();
        void* ih = table->func_open(fixture(file).c_str());
        ASSERT_NE(ih, nullptr) << file;
        EXPECT_EQ(live[HEAP], 1) << file << ": the record";
        EXPECT_EQ(live[KERNEL_HANDLE], 1) << file << ": the pixels' mapping, the file closed once read";
        EXPECT_EQ(live[VIEW], 1) << file << ": the view just written, kept for the first read";
        for (Kind k : {CRT_HEAP, GLOBAL, LOCK, SESSION, HOOK, IMAGE, BITS_LOCK})
            EXPECT_EQ(live[k], 0) << file << ": " << kind_names[k];
        EXPECT_EQ(table->func_close(ih), 1);
        EXPECT_EQ(leaks(), "") << file;
    }
}

// One file for each way an open can go: every decoder, the strip and the
// whole-picture batches, a quarter turn, an animation, GDI+ (a PNG on a
// processor without SSE2).
struct OpenCase {
    const char* file;
    bool without_sse2;
};
const OpenCase every_path[] = {
    {"orient_6.jpg", false},             // JPEG, turned through strips
    {"cmyk.jpg", false},                 // JPEG, converted in place
    {"alpha.png", false},                // PNG 8-bit RGBA, fixed in place
    {"png_c2_d16.png", false},           // PNG 16-bit through strips
    {"png_c6_d8_interlaced.png", false}, // PNG decoded whole
    {"png_exif_6.png", false},           // PNG turned
    {"png_text.png", false},             // PNG whose text chunks are inflated
    {"lossy.webp", false},               // WebP straight into the rows
    {"webp_exif_8.webp", false},         // WebP turned
    {"animated.webp", false},            // WebP's animation canvas
    {"bmp_v5_alpha.bmp", false},         // BMP straight into the rows
    {"bmp_rle8_delta.bmp", false},       // BMP painted from RLE
    {"bmp_4bit.bmp", false},             // BMP converted through strips
    {"ico_entries.ico", false},          // ICO: a BMP entry with its AND mask
    {"animated.gif", false},             // GIF's first frame
    {"gif_small_frame.gif", false},      // GIF composed on its screen
    {"tiff_lzw_rgb.tif", false},         // TIFF strips as stored
    {"tiff_rgb16.tif", false},           // TIFF strips converted
    {"tiff_planar.tif", false},          // TIFF through libtiff's RGBA conversion
    {"tiff_orient_6.tif", false},        // TIFF turned
    {"tiff_lab.tif", false},             // TIFF CIELab through Little CMS, no profile
    {"icc_p3.jpg", false},               // a profile converted by the reader's own tables
    {"icc_cmyk.jpg", false},             // a profile in three segments, converted by Little CMS
    {"icc_p3_alpha.png", false},         // an inflated profile, RGBA converted in place
    {"icc_p3.tif", false},               // TIFF's profile
    {"heif/fault_plain.heic", false},    // HEVC through libheif and libde265
    {"heif/fault_alpha.heic", false},    // HEVC with an alpha plane
    {"heif/fault_grid.heic", false},     // HEVC tiles libheif composes
    {"heif/fault_deep_alpha.avif", false}, // AV1 10-bit with alpha, through dav1d
    {"heif/fault_nclx.avif", false},     // AV1 BT.2020 PQ: a profile built for Little CMS, turned by irot
    {"png_c6_d8.png", true},             // GDI+
};

// Opens the case's file, on a processor without SSE2 (nor SSSE3) where it
// says so or without is set.
void* open_case(const INPUT_PLUGIN_TABLE* table, const OpenCase& c, bool without = false)
{
    if (c.without_sse2 || without)
        hide_cpu_features(EVERY_CPU_FEATURE);
    void* ih = table->func_open(fixture(c.file).c_str());
    hide_cpu_features(0);
    return ih;
}

std::vector<uint8_t> read_all(void* ih, const INPUT_PLUGIN_TABLE* table)
{
    INPUT_INFO info = {};
    table->func_info_get(ih, &info);
    const BITMAPINFOHEADER* h = info.format;
    if (!h || h->biSize != 40 || h->biBitCount != 32 || h->biWidth <= 0 || h->biHeight <= 0)
        return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(h->biWidth) * h->biHeight * 4);
    if (table->func_read_video(ih, 0, pixels.data()) != static_cast<int>(pixels.size()))
        return {};
    return pixels;
}

TEST_F(ReaderFaults, EveryFailedCallAtEveryInvocationFreesAll)
{
    // Clean opens first: how often each call is made, the pixels a handle
    // that recovers must still give, and GDI's count once GDI+ has set up
    // what it keeps for the process.
    std::vector<std::vector<int>> clean_calls;
    std::vector<std::vector<uint8_t>> clean_pixels;
    for (const OpenCase& c : every_path) {
        reset_counts();
        void* ih = open_case(table, c);
        ASSERT_NE(ih, nullptr) << c.file;
        clean_pixels.push_back(read_all(ih, table));
        ASSERT_FALSE(clean_pixels.back().empty()) << c.file;
        table->func_close(ih);
        clean_calls.emplace_back();
        for (const SlotInfo& s : slots)
            clean_calls.back().push_back(*s.calls);
    }
    const int gdi_before = live_gdi_objects();

    for (size_t f = 0; f < sizeof every_path / sizeof every_path[0]; ++f) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].fallible)
                continue;
            for (int n = 1; n <= clean_calls[f][i]; ++n) {
                reset_counts();
                reset_live();
                *slots[i].fail_at = n;
                void* ih = open_case(table, every_path[f]);
                if (ih != nullptr) {
                    // Recovering is allowed, a half-made handle is not. A
                    // processor without SSE2 sends a PNG to GDI+, which
                    // neither turns it nor rounds 16 bits (see below);
                    // every other recovery must give the same pixels.
                    *slots[i].fail_at = 0;
                    const std::vector<uint8_t> pixels = read_all(ih, table);
                    EXPECT_FALSE(pixels.empty()) << every_path[f].file << ": " << slots[i].name << " #" << n;
                    EXPECT_EQ(pixels, clean_pixels[f]) << every_path[f].file << ": " << slots[i].name << " #" << n;
                    table->func_close(ih);
                }
                EXPECT_EQ(leaks(), "") << every_path[f].file << ": " << slots[i].name << " failing at call " << n;
            }
        }
    }
    EXPECT_EQ(live_gdi_objects(), gdi_before);
}

TEST_F(ReaderFaults, EveryPathWithoutVectorInstructionsGivesTheSamePixels)
{
    // The plain row conversions and colour passes give the vector ones'
    // bytes; only the decoders whose library runs SSE2 unasked (PNG, ICO)
    // hand the file to GDI+, whose pixels are its own. Nothing is left
    // acquired either way.
    for (const OpenCase& c : every_path) {
        void* ih = open_case(table, c);
        ASSERT_NE(ih, nullptr) << c.file;
        const std::vector<uint8_t> best = read_all(ih, table);
        table->func_close(ih);
        reset_counts();
        reset_live();
        ih = open_case(table, c, true);
        ASSERT_NE(ih, nullptr) << c.file;
        int sessions = 0;
        for (const SlotInfo& s : slots)
            if (strcmp(s.name, "GdiplusStartup") == 0)
                sessions = *s.calls;
        const std::vector<uint8_t> plain = read_all(ih, table);
        table->func_close(ih);
        EXPECT_FALSE(plain.empty()) << c.file;
        if (sessions == 0)
            EXPECT_EQ(plain, best) << c.file;
        EXPECT_EQ(leaks(), "") << c.file;
    }
}

TEST_F(ReaderFaults, TheHeifLibrariesAllocateThroughTheSeam)
{
    // libheif's, libde265's and dav1d's blocks (the aligned ones included)
    // reach the table: otherwise the run above could not fail them, and
    // what a failed decode leaves could not be freed.
    for (const char* file : {"heif/fault_plain.heic", "heif/fault_deep_alpha.avif"}) {
        reset_counts();
        reset_live();
        void* ih = table->func_open(fixture(file).c_str());
        ASSERT_NE(ih, nullptr) << file;
        table->func_close(ih);
        int heap_calls = 0;
        for (const SlotInfo& s : slots)
            if (strcmp(s.name, "malloc") == 0 || strcmp(s.name, "calloc") == 0 || strcmp(s.name, "realloc") == 0)
                heap_calls += *s.calls;
        EXPECT_GT(heap_calls, 100) << file;
        EXPECT_EQ(leaks(), "") << file;
    }
}

TEST_F(ReaderFaults, WithoutSse2APngIsDecodedByGdiplus)
{
    // libspng runs SSE2 code unasked; on a processor without it GDI+ reads
    // the PNG, with the same pixels for 8-bit samples.
    const std::vector<uint8_t> rgb = file_bytes(fixture("png_c6_d8.png.rgb"));
    reset_counts();
    hide_cpu_features(EVERY_CPU_FEATURE);
    void* ih = table->func_open(fixture("png_c6_d8.png").c_str());
    hide_cpu_features(0);
    ASSERT_NE(ih, nullptr);
    int sessions = 0;
    for (const SlotInfo& s : slots)
        if (strcmp(s.name, "GdiplusStartup") == 0)
            sessions = *s.calls;
    EXPECT_EQ(sessions, 1);
    const std::vector<uint8_t> pixels = read_all(ih, table);
    ASSERT_EQ(pixels.size(), rgb.size() / 3 * 4);
    EXPECT_EQ(worst_difference(pixels, rgb, 13, 7), 0);
    table->func_close(ih);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ReaderFaults, EveryFallibleCallIsMadeByTheOpensAbove)
{
    // Guards the test above: a slot never called would never be failed.
    std::vector<int> calls(slots.size(), 0);
    for (const OpenCase& c : every_path) {
        reset_counts();
        void* ih = open_case(table, c);
        ASSERT_NE(ih, nullptr) << c.file;
        table->func_close(ih);
        for (size_t i = 0; i < slots.size(); ++i)
            calls[i] += *slots[i].calls;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].fallible) {
            EXPECT_GT(calls[i], 0) << slots[i].name;
        }
    }
}

}  // namespace
