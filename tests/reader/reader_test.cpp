// The shipped input plug-in as the host drives it: the export and table,
// the header and stream description, the delivered pixels against what
// Pillow wrote, and every way an open can fail.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "decoded_manifest.h"
#include "module_files.h"
#include "plugin_module.h"
#include "process_objects.h"
#include "reader_fixture.h"

namespace {

// Drives the built input plug-in through its function table and checks the results against fixture
// files, so a failure points at what a host would see. GoogleTest makes a new fixture object for
// each test, and SetUp fetches the table before the body runs. Most bodies open a file through
// OpenImage, look at the lent header, read into a buffer and compare it with a reference picture.
// Picture references run top row first in RGB while the plug-in delivers bottom row first in BGRA,
// so comparisons flip rows and swap channels. The later tests watch threads, handles, GDI objects
// and committed memory around opens and closes.
class Reader : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies use table without
    // checking it again.
    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr);
        table = module.input_table();
        ASSERT_NE(table, nullptr);
    }

    // Constructed before SetUp and destroyed after the test body, so it outlives every OpenImage
    // that a body declares; their destructors still call through the table.
    PluginModule module{dist_file("Kesmond.aui")};
    INPUT_PLUGIN_TABLE* table = nullptr;
};

// Channels are int, so differences can go negative before abs, and a failure message prints a
// number where a uint8_t would print a character.
struct Rgb {
    int r, g, b;
};

// Pixel (x, y) of the picture, y counted from the top, in delivered rows.
Rgb delivered(const std::vector<uint8_t>& pixels, int width, int height, int x, int y)
{
    // Rows have no padding, since each pixel is four bytes. In a 3 x 2 picture, pixel (0, 0) is in
    // the last delivered row: (2 - 1 - 0) * 3 + 0 = 3, so it starts at byte 12.
    const uint8_t* p = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
    // Bytes are stored blue, green, red, alpha; reading them backwards gives RGB, and alpha is
    // left to the callers.
    return {p[2], p[1], p[0]};
}

TEST_F(Reader, ExportsOnlyTheUndecoratedTableGetterAndImportsOnlySystemDlls)
{
    // The whole list is compared, so an extra export fails as surely as a decorated name such as
    // one with an @ suffix.
    EXPECT_EQ(module_export_names(module.handle()), std::vector<std::string>{"GetInputPluginTable"});
    const std::vector<std::string> dlls = module_imported_dlls(module.handle());
    // An empty import list would let the loop below pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls)
        EXPECT_TRUE(is_system_dll(dll)) << dll;
}

TEST_F(Reader, SameTableEveryCallWithOnlyTheFilledWordsNonZero)
{
    // SetUp already made the first call, so this is a second one and must return the same address.
    EXPECT_EQ(module.input_table(), table);
    // Viewing the table as 32-bit words relies on pointers being four bytes. The loop covers
    // offsets 4 to 112, after word 0 is checked for its exact value.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(table);
    EXPECT_EQ(words[0], 1u);
    for (int i = 1; i < 29; ++i) {
        const int offset = i * 4;
        // Words at offsets 4, 8, 12 and 24, 28, 32, 36 must be set. Those at 16, 20 and from 40 on
        // must be zero, so filling another table entry means changing this condition.
        const bool filled = offset <= 12 || (offset >= 24 && offset <= 36);
        if (filled) {
            EXPECT_NE(words[i], 0u) << "offset " << offset;
        } else {
            EXPECT_EQ(words[i], 0u) << "offset " << offset;
        }
    }
    EXPECT_STREQ(table->name, "CLR Talvis");
    EXPECT_STREQ(table->information, "Talvis version 0.01 By Qelt");
}

TEST_F(Reader, FilterIsFourPairsEndingInTwoNuls)
{
    // The literals join into one array with NULs inside. The last \0 closes the fourth pattern and
    // the compiler's own NUL follows it, which makes the empty string that ends the list.
    static const char expected[] =
        "Gif File (*.gif)\0*.gif\0Jpeg File (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
        "PNG File(*.png)\0*.png\0Tiff File(*.tif,*.tiff)\0*.tif;*.tiff\0";
    static_assert(sizeof expected == 121, "the run with its final NUL");
    // memcmp compares all 121 bytes; a string comparison would stop at the first NUL, after the
    // first description.
    EXPECT_EQ(memcmp(table->file_filter, expected, sizeof expected), 0);
    // Read the way the open dialog reads it: pairs until an empty string.
    int pairs = 0;
    const char* p = table->file_filter;
    // Each pass steps over a description and then its pattern. A description without a pattern
    // would put the list's end in the middle of a pair, which the assertion catches.
    while (*p) {
        p += strlen(p) + 1;
        ASSERT_NE(*p, '\0');
        p += strlen(p) + 1;
        ++pairs;
    }
    EXPECT_EQ(pairs, 4);
    // p stops on the closing NUL at offset 120, so adding one gives the full 121 bytes.
    EXPECT_EQ(p + 1 - table->file_filter, 121);
}

TEST_F(Reader, HeaderDescribesEveryImageAsThirtyTwoBitBottomUp)
{
    const struct {
        const char* file;
        int width, height;
    } cases[] = {
        {"ref_1x1.png", 1, 1},   {"ref_1x1.bmp", 1, 1},   {"ref_1x1.tif", 1, 1},   {"ref_1x1.gif", 1, 1},
        {"ref_1x1.jpg", 1, 1},   {"ref_3x2.png", 3, 2},   {"ref_3x2.bmp", 3, 2},   {"ref_3x2.tif", 3, 2},
        {"ref_3x2.gif", 3, 2},   {"ref_3x2.jpg", 3, 2},   {"ref_641x7.png", 641, 7}, {"ref_641x7.bmp", 641, 7},
        {"ref_641x7.tif", 641, 7}, {"ref_641x7.gif", 641, 7}, {"ref_641x7.jpg", 641, 7}, {"vga.png", 640, 480},
        {"animated.gif", 5, 4},  {"pages.tif", 4, 3},     {"alpha.png", 4, 1},     {"orient_none.jpg", 64, 32},
        {"png_named.dat", 3, 2},
    };
    for (const auto& c : cases) {
        OpenImage image(table, fixture(c.file));
        ASSERT_NE(image.handle(), nullptr) << c.file;
        const BITMAPINFOHEADER* h = image.header();
        ASSERT_NE(h, nullptr) << c.file;
        EXPECT_EQ(h->biSize, 40u) << c.file;
        EXPECT_EQ(h->biWidth, c.width) << c.file;
        // A positive height is what marks a DIB as bottom-up; a top-down one would carry a
        // negative value here.
        EXPECT_EQ(h->biHeight, c.height) << c.file;
        EXPECT_EQ(h->biPlanes, 1) << c.file;
        EXPECT_EQ(h->biBitCount, 32) << c.file;
        EXPECT_EQ(h->biCompression, static_cast<DWORD>(BI_RGB)) << c.file;
        // Zero is allowed for BI_RGB, so a caller works out the size from the dimensions and bit
        // count, as OpenImage::read does.
        EXPECT_EQ(h->biSizeImage, 0u) << c.file;
        EXPECT_EQ(h->biXPelsPerMeter, 0) << c.file;
        EXPECT_EQ(h->biYPelsPerMeter, 0) << c.file;
        EXPECT_EQ(h->biClrUsed, 0u) << c.file;
        EXPECT_EQ(h->biClrImportant, 0u) << c.file;
    }
}

TEST_F(Reader, InfoGetMakesOnlyItsSixStores)
{
    OpenImage image(table, fixture("ref_3x2.png"));
    ASSERT_NE(image.handle(), nullptr);
    const BITMAPINFOHEADER* first = nullptr;
    // The first call records the header's address and the second must return the same one.
    for (int call = 0; call < 2; ++call) {
        uint8_t bytes[sizeof(INPUT_INFO)];
        // Refilled on each call, so a byte the plug-in leaves alone can be told from one it wrote,
        // even if it wrote zero.
        memset(bytes, 0xA5, sizeof bytes);
        INPUT_INFO* info = reinterpret_cast<INPUT_INFO*>(bytes);
        EXPECT_EQ(table->func_info_get(image.handle(), info), 1);
        EXPECT_EQ(info->flag, 1);
        EXPECT_EQ(info->rate, 30);
        EXPECT_EQ(info->scale, 1);
        EXPECT_EQ(info->frame_count, 1);
        EXPECT_EQ(info->code, 0);
        ASSERT_NE(info->format, nullptr);
        if (call == 0)
            first = info->format;
        EXPECT_EQ(info->format, first) << "the header is lent, not copied";
        // The six four-byte fields checked above take up bytes 0 to 19 and 36 to 39. Bytes 20 to
        // 35 and 40 onwards must still hold the fill.
        for (size_t i = 20; i < sizeof bytes; ++i) {
            if (i < 36 || i >= 40) {
                EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
            }
        }
    }
}

TEST_F(Reader, ReadCopiesExactlyTheCountForEveryFrameIndex)
{
    // Counts are width x height x 4 bytes: 3 x 2 gives 24 and 640 x 480 gives 1228800.
    const struct {
        const char* file;
        int count;
    } cases[] = {{"ref_1x1.png", 4}, {"ref_3x2.png", 24}, {"ref_641x7.bmp", 641 * 7 * 4}, {"vga.png", 1228800}};
    for (const auto& c : cases) {
        OpenImage image(table, fixture(c.file));
        ASSERT_NE(image.handle(), nullptr) << c.file;
        std::vector<uint8_t> reference;
        // The file reports one frame, yet any index, negative or extreme, must return that same
        // picture and not an error.
        for (int frame : {0, 1, -1, 1000, INT_MAX, INT_MIN}) {
            // A guard after the count shows any byte written past it.
            std::vector<uint8_t> buffer(static_cast<size_t>(c.count) + 64, 0xC3);
            EXPECT_EQ(table->func_read_video(image.handle(), frame, buffer.data()), c.count)
                << c.file << " frame " << frame;
            for (size_t i = c.count; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 0xC3) << c.file << " wrote past the count at " << i;
            // The guard is cut off so that only picture bytes are compared; the first index's
            // result then serves as the reference for the others.
            buffer.resize(c.count);
            if (reference.empty())
                reference = buffer;
            EXPECT_EQ(buffer, reference) << c.file << " frame " << frame;
        }
    }
}

TEST_F(Reader, LosslessImagesArriveBottomUpExactly)
{
    // A 32-bit BMP's fourth bytes are zero; they are not transparency.
    std::vector<std::string> names = {"bmp32_641x7.bmp"};
    // Three sizes in four lossless formats add twelve names to the BMP above. JPEG has its own
    // test because it can't match exactly.
    for (const char* size : {"1x1", "3x2", "641x7"})
        for (const char* ext : {".png", ".bmp", ".tif", ".gif"})
            names.push_back(std::string("ref_") + size + ext);
    for (const std::string& name : names) {
        const std::vector<uint8_t> rgb = file_bytes(fixture(name + ".rgb"));
        OpenImage image(table, fixture(name));
        ASSERT_NE(image.handle(), nullptr) << name;
        const int width = image.header()->biWidth, height = image.header()->biHeight;
        // Must hold before the loops, which index the reference by the header's dimensions.
        ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3) << name;
        int count = 0;
        const std::vector<uint8_t> pixels = image.read(0, &count);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* want = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                // The reference row is y from the top and the delivered row is height - 1 - y. The
                // channel order is reversed as well, so want[0] pairs with got[2].
                const uint8_t* got = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
                if (got[2] != want[0] || got[1] != want[1] || got[0] != want[2] || got[3] != 255) {
                    // The counter rises on every mismatch but only the first three are reported,
                    // so a wholly wrong picture doesn't flood the log.
                    if (wrong++ < 3)
                        ADD_FAILURE() << name << " pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}

TEST_F(Reader, JpegArrivesBottomUpCloseToAnotherDecoder)
{
    for (const char* name : {"ref_3x2.jpg", "ref_641x7.jpg"}) {
        const std::vector<uint8_t> rgb = file_bytes(fixture(std::string(name) + ".rgb"));
        OpenImage image(table, fixture(name));
        ASSERT_NE(image.handle(), nullptr) << name;
        const int width = image.header()->biWidth, height = image.header()->biHeight;
        ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
        int count = 0;
        const std::vector<uint8_t> pixels = image.read(0, &count);
        // Decoders differ by a few levels; rows in the wrong order by far more.
        double upright = 0, flipped = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* want = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                const Rgb got = delivered(pixels, width, height, x, y);
                // The same reference pixel is also compared with the vertically mirrored row, to
                // measure how far off an upside-down picture would be.
                const Rgb other = delivered(pixels, width, height, x, height - 1 - y);
                upright += abs(got.r - want[0]) + abs(got.g - want[1]) + abs(got.b - want[2]);
                flipped += abs(other.r - want[0]) + abs(other.g - want[1]) + abs(other.b - want[2]);
            }
        }
        const double samples = 3.0 * width * height;
        EXPECT_LT(upright / samples, 6.0) << name;
        // An absolute limit alone could pass a flipped picture whose rows are much alike. If the
        // upright average is 2 levels, the flipped one must exceed 6.
        EXPECT_GT(flipped / samples, upright / samples * 3) << name;
    }
}

TEST_F(Reader, EveryKindOfFileTheOwnDecodersReadMatchesItsReference)
{
    const std::vector<uint8_t> manifest = file_bytes(fixture("decoded.txt"));
    const std::vector<DecodedCase> cases = decoded_cases(std::string(manifest.begin(), manifest.end()));
    // Keeps a missing or cut-short manifest from passing as a run with few or no cases.
    ASSERT_GT(cases.size(), 40u);
    for (const DecodedCase& c : cases) {
        SCOPED_TRACE(c.name + ":" + c.what);
        // The helper's fatal assertions return from the helper only, so one bad case doesn't stop
        // the rest; the trace names the case in each failure.
        expect_matches_reference(table, fixture(c.name), c);
    }
}

TEST_F(Reader, OnlyTheFirstFrameOrPageOpens)
{
    const struct {
        const char* file;
        Rgb colour;
    } cases[] = {{"animated.gif", {0, 255, 0}}, {"pages.tif", {255, 0, 0}}};
    for (const auto& c : cases) {
        OpenImage image(table, fixture(c.file));
        ASSERT_NE(image.handle(), nullptr) << c.file;
        int count = 0;
        const std::vector<uint8_t> pixels = image.read(0, &count);
        // Each expected picture is a single colour, so every pixel is checked and row order
        // doesn't matter.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i + 2], c.colour.r) << c.file;
            ASSERT_EQ(pixels[i + 1], c.colour.g) << c.file;
            ASSERT_EQ(pixels[i + 0], c.colour.b) << c.file;
        }
    }
}

TEST_F(Reader, TransparencyIsCompositedOverWhite)
{
    OpenImage image(table, fixture("alpha.png"));
    ASSERT_NE(image.handle(), nullptr);
    int count = 0;
    const std::vector<uint8_t> pixels = image.read(0, &count);
    ASSERT_EQ(count, 16);
    // Each channel is colour x alpha + 255 x (1 - alpha). Red at alpha 128 leaves green and blue
    // at 255 - 128 = 127, and blue at alpha 64 leaves red and green at 255 - 64 = 191. The
    // tolerance of 1 allows for rounding in the blended pixels.
    const struct {
        Rgb want;
        int tolerance;
    } cases[] = {
        {{10, 20, 30}, 0},      // opaque: exact
        {{255, 255, 255}, 0},   // transparent: the background
        {{255, 127, 127}, 1},   // red at alpha 128
        {{191, 191, 255}, 1},   // blue at alpha 64
    };
    for (int x = 0; x < 4; ++x) {
        const Rgb got = delivered(pixels, 4, 1, x, 0);
        EXPECT_LE(abs(got.r - cases[x].want.r), cases[x].tolerance) << "pixel " << x << " r " << got.r;
        EXPECT_LE(abs(got.g - cases[x].want.g), cases[x].tolerance) << "pixel " << x << " g " << got.g;
        EXPECT_LE(abs(got.b - cases[x].want.b), cases[x].tolerance) << "pixel " << x << " b " << got.b;
        // The result is opaque even where the source pixel was fully transparent.
        EXPECT_EQ(pixels[x * 4 + 3], 255) << "pixel " << x;
    }
}

// A binary PPM as Pillow writes it: "P6\nW H\n255\n" and RGB rows, top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Any failure leaves rgb empty, and that is what callers must test: width and height may already
// be filled in by then.
Picture read_ppm(const std::string& path)
{
    Picture picture;
    const std::vector<uint8_t> bytes = file_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    int header = 0;
    // %n stores how many characters were consumed and isn't counted in sscanf's result, so success
    // is 2. header stays 0 unless the 255 matched too. For "P6\n64 32\n255\n" it becomes 12, and
    // the pixels start at byte 13.
    if (sscanf(text.c_str(), "P6 %d %d 255%n", &picture.width, &picture.height, &header) == 2 && header > 0 &&
        picture.width > 0 && picture.height > 0) {
        const size_t size = static_cast<size_t>(picture.width) * picture.height * 3;
        const size_t start = static_cast<size_t>(header) + 1;  // one whitespace byte after 255
        // The size must match exactly, so both a truncated file and one with extra bytes are
        // turned down.
        if (bytes.size() == start + size)
            picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    }
    return picture;
}

TEST_F(Reader, EveryExifOrientationOpensAsPillowShowsIt)
{
    // Four coloured quadrants stored at 64 x 32; Pillow's EXIF transpose of
    // each file beside it. Only 1..8 turn; a missing tag, 0 and 9 leave the
    // picture as stored. A stray byte before the EXIF segment is skipped, as
    // libjpeg skips it.
    const char* const cases[] = {"orient_none.jpg", "orient_0.jpg", "orient_1.jpg", "orient_2.jpg",
                                 "orient_3.jpg",    "orient_4.jpg", "orient_5.jpg", "orient_6.jpg",
                                 "orient_7.jpg",    "orient_8.jpg", "orient_9.jpg", "orient_6_stray.jpg"};
    for (const char* file : cases) {
        const Picture want = read_ppm(fixture(std::string(file) + ".upright.ppm"));
        ASSERT_FALSE(want.rgb.empty()) << file;
        OpenImage image(table, fixture(file));
        ASSERT_NE(image.handle(), nullptr) << file;
        // Orientations 5 to 8 swap the sides, so a 64 x 32 picture must open as 32 x 64; this also
        // keeps the loops below within both buffers.
        ASSERT_EQ(image.header()->biWidth, want.width) << file;
        ASSERT_EQ(image.header()->biHeight, want.height) << file;
        int count = 0;
        const std::vector<uint8_t> pixels = image.read(0, &count);
        ASSERT_EQ(count, want.width * want.height * 4) << file;
        // Two JPEG decoders differ by a few levels, most at the quadrant
        // edges; a wrong turn puts whole quadrants 255 levels off.
        double total = 0;
        int worst = 0;
        for (int y = 0; y < want.height; ++y) {
            for (int x = 0; x < want.width; ++x) {
                const uint8_t* w = &want.rgb[(static_cast<size_t>(y) * want.width + x) * 3];
                const Rgb got = delivered(pixels, want.width, want.height, x, y);
                const int diff = abs(got.r - w[0]) + abs(got.g - w[1]) + abs(got.b - w[2]);
                total += diff;
                if (diff > worst)
                    worst = diff;
            }
        }
        // The mean is per sample, while worst is a sum over one pixel's three channels. One 32 x
        // 16 quadrant wrong by 255 in a single channel adds 130560, a mean of about 21 over 6144
        // samples.
        EXPECT_LT(total / (3.0 * want.width * want.height), 2.0) << file;
        EXPECT_LT(worst, 60) << file;
    }
}

TEST_F(Reader, TwoHandlesOnOneFileAreIndependent)
{
    const std::string path = fixture("ref_641x7.png");
    // Held as a raw handle because the test closes it midway, while second stays open until the
    // end of scope.
    void* first = table->func_open(path.c_str());
    OpenImage second(table, path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second.handle(), nullptr);
    EXPECT_NE(first, second.handle());
    INPUT_INFO info = {};
    table->func_info_get(first, &info);
    // Each handle must lend its own header; a shared one could go away or change when the other
    // handle closes.
    EXPECT_NE(info.format, second.header());
    int count = 0;
    const std::vector<uint8_t> before = second.read(0, &count);
    EXPECT_EQ(table->func_close(first), 1);
    // Read again after the other handle is closed, so pixels shared without proper ownership would
    // show up here.
    const std::vector<uint8_t> after = second.read(0, &count);
    EXPECT_EQ(count, 641 * 7 * 4);
    EXPECT_EQ(after, before);
    EXPECT_EQ(second.header()->biWidth, 641);
}

TEST_F(Reader, FilesNoDecoderReadsGiveNull)
{
    // Both huge pictures hold 2^26 pixels, so at 32 bits each they come to exactly 2^31, one more
    // than a signed 32-bit integer can hold.
    const std::string cases[] = {
        fixture("bad_empty.png"),     fixture("bad_truncated.png"), fixture("bad_header_only.png"),
        fixture("bad_garbage.png"),   fixture("bad_directory.png"), fixture("bad_far_offset.bmp"),
        fixture("no_such_file.png"),
        fixture("no_such_folder/x.png"), "",
        fixture("huge_8192x8192.png"), fixture("huge_16384x4096.png"),  // 32 x w x h would reach 2^31
    };
    for (const std::string& path : cases)
        EXPECT_EQ(table->func_open(path.c_str()), nullptr) << path;
    // Tested apart from the list, since a std::string can't be built from a null pointer.
    EXPECT_EQ(table->func_open(nullptr), nullptr);
    // Once the decoder has settled its own caches, refusals leave nothing.
    const int gdi_before = live_gdi_objects();
    // Three passes over eleven paths make 33 refusals, so even one GDI object left by a single
    // path changes the count.
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& path : cases)
            EXPECT_EQ(table->func_open(path.c_str()), nullptr) << path;
    EXPECT_EQ(live_gdi_objects(), gdi_before);
}

TEST_F(Reader, NoDecoderStartsAThreadOrKeepsAHandle)
{
    // One file for each decoder and each of its paths. An open handle holds
    // its pixels' mapping, nothing else; nothing outlives the close.
    const char* const files[] = {"j420.jpg",           "progressive.jpg",    "png_c6_d8.png",      "lossy.webp",
                                 "animated.webp",      "gif_interlaced.gif", "gif_small_frame.gif",
                                 "tiff_lzw_rgb.tif",   "tiff_rgb16.tif",     "tiff_planar.tif",    "tiff_jpeg.tif",
                                 "tiff_tiled.tif",     "tiff_cmyk.tif",      "tiff_lab.tif",      "icc_p3.tif",         "bmp_v5_alpha.bmp",
                                 "bmp_rle8_delta.bmp", "bmp_565.bmp",        "dib_plain.dib",      "ico_entries.ico",
                                 "ico_png.ico"};
    {
        // Opened and closed in its own scope, so one-time setup happens before the first count and
        // isn't blamed on the first file.
        OpenImage warm(table, fixture("j420.jpg"));   // the C runtime's and the loader's first-use state
    }
    // The file name is streamed into each message. A first SCOPED_TRACE placed after the count
    // would start GoogleTest's own thread and upset the comparison.
    for (const char* file : files) {
        const ProcessObjects before = process_objects();
        // The calling thread itself is counted, so zero would mean the count failed and the
        // comparisons below prove nothing.
        ASSERT_GE(before.threads, 1);
        {
            OpenImage image(table, fixture(file));
            ASSERT_NE(image.handle(), nullptr) << file;
            const ProcessObjects open = process_objects();
            EXPECT_EQ(open.threads, before.threads) << file;
            EXPECT_EQ(open.handles, before.handles + 1) << file << ": the pixels' mapping only";
        }
        // Taken after the scope has closed the image, so the mapping's handle must be gone again.
        const ProcessObjects after = process_objects();
        EXPECT_EQ(after.threads, before.threads) << file;
        EXPECT_EQ(after.handles, before.handles) << file;
    }
}

TEST_F(Reader, NullHandleIsHarmlessInEveryEntry)
{
    // Closing null reports success, while the info and read calls below return 0 and must leave
    // the caller's memory as it was.
    EXPECT_EQ(table->func_close(nullptr), 1);
    uint8_t bytes[sizeof(INPUT_INFO)];
    memset(bytes, 0xA5, sizeof bytes);
    EXPECT_EQ(table->func_info_get(nullptr, reinterpret_cast<INPUT_INFO*>(bytes)), 0);
    for (uint8_t b : bytes)
        ASSERT_EQ(b, 0xA5);
    uint8_t buffer[16];
    memset(buffer, 0x5C, sizeof buffer);
    EXPECT_EQ(table->func_read_video(nullptr, 0, buffer), 0);
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0x5C);
}

TEST_F(Reader, FileCanBeRenamedOverwrittenAndDeletedWhileOpen)
{
    const std::string copy = fixture("held_open.png"), moved = fixture("held_open_moved.png");
    // MoveFileA fails if the target exists, so a leftover from an interrupted run has to go first.
    DeleteFileA(moved.c_str());
    // Works on a copy because the file is destroyed below; FALSE lets it replace an old copy.
    ASSERT_TRUE(CopyFileA(fixture("ref_3x2.png").c_str(), copy.c_str(), FALSE));
    OpenImage image(table, copy);
    ASSERT_NE(image.handle(), nullptr);
    int count = 0;
    const std::vector<uint8_t> before = image.read(0, &count);

    EXPECT_TRUE(MoveFileA(copy.c_str(), moved.c_str())) << GetLastError();
    // Share mode 0 demands sole use, so this open fails if the plug-in still holds the file.
    // CREATE_ALWAYS then empties it.
    HANDLE over = CreateFileA(moved.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(over, INVALID_HANDLE_VALUE) << GetLastError();
    if (over != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(over, "not an image", 12, &written, nullptr);
        // Must come before the delete: this handle shares nothing, so DeleteFileA would fail while
        // it is open.
        CloseHandle(over);
    }
    EXPECT_TRUE(DeleteFileA(moved.c_str())) << GetLastError();
    // A delete can succeed yet stay pending while some handle is open; the name being gone shows
    // that nobody held one.
    EXPECT_EQ(GetFileAttributesA(moved.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(image.read(0, &count), before);
}

TEST_F(Reader, PathIsReadInTheAnsiCodePage)
{
    // The bytes below spell the name only in code page 932, so the process has to run under that
    // locale.
    ASSERT_EQ(GetACP(), 932u);
    // A hex escape takes every hex digit that follows, so \x7b ends properly only because a dot
    // comes next.
    OpenImage image(table, fixture("\x93\xfa\x96\x7b.png"));  // Shift-JIS for the name Pillow wrote
    ASSERT_NE(image.handle(), nullptr);
    EXPECT_EQ(image.header()->biWidth, 3);
}

TEST_F(Reader, OpenCloseCyclesLeaveGdiObjectsAndMemoryFlat)
{
    // Assertions inside the lambda return from the lambda alone; the test body carries on to its
    // measurements.
    auto cycle = [&](int times) {
        for (int i = 0; i < times; ++i) {
            OpenImage image(table, fixture("vga.png"));
            ASSERT_NE(image.handle(), nullptr);
            int count = 0;
            image.read(i, &count);
            ASSERT_EQ(count, 1228800);
            // Each cycle also includes a refused open, so anything left behind on the failure path
            // adds up as well.
            ASSERT_EQ(table->func_open(fixture("bad_truncated.png").c_str()), nullptr);
        }
    };
    // PagefileUsage is the memory the process has committed, which doesn't drop when Windows trims
    // the working set. cb must hold the structure's size before the call.
    auto memory = [] {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return counters.PagefileUsage;
    };
    cycle(5);   // let the decoder settle its caches
    const int gdi_before = live_gdi_objects();
    const size_t memory_before = memory();
    // The 16 MiB allowed below spreads to about 55 KB a cycle, far less than one 1228800-byte
    // picture, so a leaked picture per cycle can't hide in it.
    cycle(300);
    // Fewer objects than before is fine, as a cache may shrink; only growth fails.
    EXPECT_LE(live_gdi_objects(), gdi_before);
    // One leaked picture per cycle would be 360 MB.
    EXPECT_LT(memory(), memory_before + 16u * 1024 * 1024);
}

}  // namespace
