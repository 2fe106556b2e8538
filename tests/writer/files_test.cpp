// Files the shipped writer leaves on disk, for check_files.py to decode
// with Pillow and the strict validators: the data kind each extension
// gives; pictures of many widths in every format, each frame's host rows
// kept beside them as the reference; solid frames; frames that differ only
// in their row padding; JPEG qualities (through the probe build, which can
// set the quality as the dialog does); and the same frames through the
// platform's own JPEG encoder, for the PSNR comparison.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include <string>
#include <vector>

#include "export_host.h"
#include "plugin_module.h"
#include "seam_recorder.h"

namespace {

const char* const FORMATS[] = {".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"};

std::string files_dir(const char* leaf)
{
    return fresh_dir(backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-files/" + leaf));
}

struct ExtensionRow {
    const char* ext;
    std::vector<uint8_t> magic;
};

const std::vector<uint8_t> BMP = {0x42, 0x4D};
const std::vector<uint8_t> PNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<uint8_t> JPEG = {0xFF, 0xD8, 0xFF};
const std::vector<uint8_t> TIFF = {0x49, 0x49, 0x2A, 0x00};
const std::vector<uint8_t> GIF = {'G', 'I', 'F', '8'};
const std::vector<uint8_t> WEBP = {'R', 'I', 'F', 'F'};

TEST(WriterFiles, ExtensionChoosesTheDataKind)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const ExtensionRow rows[] = {
        {".bmp", BMP}, {".BMP", BMP}, {".png", PNG}, {".PNG", PNG},
        {".jpg", JPEG}, {".JPG", JPEG}, {".jpeg", JPEG}, {".JPEG", JPEG},
        {".tif", TIFF}, {".tiff", TIFF}, {".TIF", TIFF}, {".gif", GIF}, {".GIF", GIF},
        {".webp", WEBP}, {".WEBP", WEBP}, {".web", BMP},
        {".jpe", BMP}, {".jfif", BMP}, {".tga", BMP},
        {".jpg2", BMP}, {".pn", BMP}, {"", BMP},
    };
    // check_files.py decodes these as well, by row number: file names are
    // case-blind here, so ".bmp" and ".BMP" need bases of their own.
    const std::string dir = files_dir("kinds");
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const ExtensionRow& row = rows[i];
        const std::string base = "row" + std::to_string(i);
        const std::string output = dir + "\\" + base + row.ext;
        ExportHost host;
        host.frames = 2;
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << row.ext;
        for (const std::string& name : sequence_names(base, row.ext, 2)) {
            const std::vector<uint8_t> bytes = file_bytes(dir + "\\" + name);
            ASSERT_GT(bytes.size(), row.magic.size()) << name;
            EXPECT_TRUE(std::equal(row.magic.begin(), row.magic.end(), bytes.begin())) << name;
        }
    }
}

// A picture the pixel check decodes in every format: <name>_<frame>.<ext>,
// with the host's rows of each frame in <name>_<frame>.rows.
struct Picture {
    std::string name;
    int width;
    int height;
    int frames;
    std::function<void(int frame, uint8_t* rows)> fill;   // null: the test pattern
};

void solid(uint8_t value, int, uint8_t* rows, size_t bytes) { memset(rows, value, bytes); }

std::vector<Picture> pictures()
{
    std::vector<Picture> list;
    // Widths that give every row padding there is (3 * width % 4 = 3, 2, 1,
    // 3, 3, 1, 0), heights odd for the chroma subsampling.
    const int sizes[][2] = {{1, 7}, {2, 5}, {3, 3}, {5, 9}, {641, 37}, {1919, 11}, {64, 48}};
    for (const auto& size : sizes)
        list.push_back({"w" + std::to_string(size[0]) + "x" + std::to_string(size[1]),
                        size[0], size[1], 2, nullptr});
    list.push_back({"w3840x2160", 3840, 2160, 1, nullptr});
    for (const auto& size : sizes) {
        const size_t bytes = test_pattern_stride(size[0]) * size[1];
        const std::string suffix = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        list.push_back({"black" + suffix, size[0], size[1], 1,
                        [bytes](int f, uint8_t* rows) { solid(0x00, f, rows, bytes); }});
        list.push_back({"white" + suffix, size[0], size[1], 1,
                        [bytes](int f, uint8_t* rows) { solid(0xFF, f, rows, bytes); }});
    }
    return list;
}

TEST(WriterFiles, PicturesInEveryFormatWithTheirRows)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = files_dir("pixels");
    for (const Picture& picture : pictures()) {
        for (const char* ext : FORMATS) {
            ExportHost host;
            host.width = picture.width;
            host.height = picture.height;
            host.frames = picture.frames;
            host.fill = picture.fill;
            const bool keep_rows = ext == FORMATS[0];
            host.keep_served = keep_rows;
            const std::string output = dir + "\\" + picture.name + ext;
            OUTPUT_INFO oi = host.info(output.c_str());
            ASSERT_EQ(table->func_output(&oi), 1) << output;
            EXPECT_EQ(host.done, picture.frames) << output;
            if (keep_rows) {
                ASSERT_EQ(host.served.size(), static_cast<size_t>(picture.frames));
                ASSERT_TRUE(write_served_rows(host, dir, picture.name)) << picture.name;
            }
        }
    }
}

// Two frames of the same picture whose rows differ only in their padding
// bytes: every format gives the same file for both, but BMP, whose pixel
// data are the rows as the host gave them (its decoded picture is checked
// for both by check_files.py).
TEST(WriterFiles, RowPaddingNeverChangesTheImage)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = files_dir("padding");
    for (const int width : {1, 2, 3, 5, 641}) {
        for (const char* ext : FORMATS) {
            ExportHost host;
            host.width = width;
            host.height = 5;
            host.frames = 2;
            host.fill = [width](int frame, uint8_t* rows) {
                test_pattern_fill(rows, width, 5, 7);
                const size_t stride = test_pattern_stride(width);
                for (int y = 0; y < 5; ++y)
                    for (size_t x = static_cast<size_t>(width) * 3; x < stride; ++x)
                        rows[y * stride + x] = frame == 0 ? 0x00 : static_cast<uint8_t>(0xA5 + x + y);
            };
            const std::string base = "pad" + std::to_string(width);
            const std::string output = dir + "\\" + base + ext;
            OUTPUT_INFO oi = host.info(output.c_str());
            ASSERT_EQ(table->func_output(&oi), 1) << output;
            const std::vector<std::string> names = sequence_names(base, ext, 2);
            const std::vector<uint8_t> first = file_bytes(dir + "\\" + names[0]);
            ASSERT_FALSE(first.empty()) << names[0];
            if (std::string(ext) != ".bmp") {
                EXPECT_EQ(first, file_bytes(dir + "\\" + names[1])) << output;
            }
        }
    }
}

// quality/q<Q>_0000.jpg for the qualities check_files.py compares against
// the standard tables and whose sampling it reads (4:2:0 below 90, 4:4:4
// from 90); quality/once_000N.jpg of an export whose quality setting
// changes while it runs, which must not reach it.
TEST_F(ProbeTest, JpegQualitiesForTheTableCheck)
{
    const std::string dir = files_dir("quality");
    for (int32_t quality : {0, 1, 50, 75, 88, 89, 90, 91, 95, 99, 100}) {
        *probe->quality = quality;
        ExportHost host;
        host.width = 64;
        host.height = 48;
        host.frames = 1;
        const std::string output = dir + "\\q" + std::to_string(quality) + ".jpg";
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << output;
    }
    *probe->quality = 30;
    ExportHost host;
    host.frames = 3;
    host.on_progress = [this](int frame) { *probe->quality = 90 + frame; };
    const std::string output = dir + "\\once.JPEG";
    OUTPUT_INFO oi = host.info(output.c_str());
    ASSERT_EQ(table->func_output(&oi), 1);
    *probe->quality = 75;
}

// A 24-bit bottom-up section: its rows have the host's layout.
HBITMAP host_layout_section(int width, int height, void** bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Red text on blue, as subtitles often are, drawn by GDI.
std::vector<uint8_t> red_text_on_blue(int width, int height)
{
    void* bits = nullptr;
    HBITMAP section = host_layout_section(width, height, &bits);
    std::vector<uint8_t> rows;
    if (section == nullptr)
        return rows;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, section);
    RECT all = {0, 0, width, height};
    HBRUSH blue = CreateSolidBrush(RGB(20, 40, 200));
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    HFONT font = CreateFontA(28, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                             "Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(230, 20, 20));
    for (int line = 0; line * 34 + 30 < height; ++line)
        TextOutA(dc, 6, 4 + line * 34, "Subtitles 0123 ABCxyz", 21);
    SelectObject(dc, old_font);
    DeleteObject(font);
    GdiFlush();
    rows.assign(static_cast<const uint8_t*>(bits),
                static_cast<const uint8_t*>(bits) + test_pattern_stride(width) * height);
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    DeleteObject(section);
    return rows;
}

// chroma/q<Q>_0000.jpg of red text on blue just below and at the quality
// where the chroma stops being halved, and the frame's rows beside them:
// check_files.py measures each file's chroma error against the frame.
TEST_F(ProbeTest, JpegRedTextOnBlueForTheChromaCheck)
{
    const std::string dir = files_dir("chroma");
    const int width = 320, height = 120;
    const std::vector<uint8_t> rows = red_text_on_blue(width, height);
    ASSERT_EQ(rows.size(), test_pattern_stride(width) * height);
    ASSERT_TRUE(write_file((dir + "\\frame.rows").c_str(), rows));
    for (int32_t quality : {89, 90}) {
        *probe->quality = quality;
        ExportHost host;
        host.width = width;
        host.height = height;
        host.frames = 1;
        host.fill = [&rows](int, uint8_t* out) { memcpy(out, rows.data(), rows.size()); };
        const std::string output = dir + "\\q" + std::to_string(quality) + ".jpg";
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << output;
    }
    *probe->quality = 75;
}

// The host's rows of a BMP file written by Pillow (its pixel data are
// format 0).
std::vector<uint8_t> rows_of_bmp(const std::string& path, int* width, int* height)
{
    std::vector<uint8_t> bytes = file_bytes(path);
    if (bytes.size() < 54)
        return {};
    memcpy(width, &bytes[18], 4);
    memcpy(height, &bytes[22], 4);
    uint32_t offset = 0;
    memcpy(&offset, &bytes[10], 4);
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.end());
}

// The platform's JPEG of the same rows at quality 75, as the writer made
// them before it encoded JPEG itself.
bool gdiplus_jpeg(const std::vector<uint8_t>& rows, int width, int height, const std::string& path)
{
    using namespace Gdiplus;
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (GdiplusStartup(&token, &input, nullptr) != Ok)
        return false;
    bool saved = false;
    void* bits = nullptr;
    HBITMAP section = host_layout_section(width, height, &bits);
    GpBitmap* image = nullptr;
    if (section != nullptr) {
        memcpy(bits, rows.data(), rows.size());
        if (DllExports::GdipCreateBitmapFromHBITMAP(section, nullptr, &image) == Ok) {
            UINT count = 0, size = 0;
            DllExports::GdipGetImageEncodersSize(&count, &size);
            std::vector<uint8_t> buffer(size);
            auto* list = reinterpret_cast<ImageCodecInfo*>(buffer.data());
            DllExports::GdipGetImageEncoders(count, size, list);
            LONG quality = 75;
            EncoderParameters params;
            params.Count = 1;
            params.Parameter[0] = {EncoderQuality, 1, EncoderParameterValueTypeLong, &quality};
            WCHAR file[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, file, MAX_PATH);
            for (UINT i = 0; i < count; ++i)
                if (IsEqualGUID(list[i].FormatID, ImageFormatJPEG))
                    saved = DllExports::GdipSaveImageToFile(image, file, &list[i].Clsid, &params) == Ok;
            DllExports::GdipDisposeImage(image);
        }
        DeleteObject(section);
    }
    GdiplusShutdown(token);
    return saved;
}

// psnr/<frame>_0000.jpg by the writer and psnr/<frame>.gdiplus.jpg by the
// platform, for the photo-like frame the fixture made and the test pattern;
// the rows beside them.
TEST(WriterFiles, JpegNextToThePlatformsForThePsnrCheck)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = files_dir("psnr");
    int width = 0, height = 0;
    std::vector<uint8_t> photo = rows_of_bmp(std::string(TEST_OUTPUT_DIR) + "\\writer-files-photo.bmp", &width, &height);
    ASSERT_EQ(photo.size(), test_pattern_stride(width) * height) << "the fixture's photo-like frame";

    std::vector<uint8_t> pattern(test_pattern_stride(640) * 360);
    test_pattern_fill(pattern.data(), 640, 360, 5);
    const struct {
        const char* name;
        const std::vector<uint8_t>& rows;
        int width, height;
    } frames[] = {{"photo", photo, width, height}, {"pattern", pattern, 640, 360}};
    for (const auto& frame : frames) {
        ExportHost host;
        host.width = frame.width;
        host.height = frame.height;
        host.frames = 1;
        const std::vector<uint8_t>& rows = frame.rows;
        host.fill = [&rows](int, uint8_t* out) { memcpy(out, rows.data(), rows.size()); };
        const std::string base = dir + "\\" + frame.name;
        const std::string output = base + ".jpg";
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << frame.name;
        ASSERT_TRUE(write_file((base + ".rows").c_str(), rows));
        EXPECT_TRUE(gdiplus_jpeg(rows, frame.width, frame.height, base + ".gdiplus.jpg")) << frame.name;
    }
}

// webp/q<Q>_0000.webp of the photo-like frame and the test pattern at
// every quality check_files.py judges (lossy against libwebp's own encode
// at that quality, lossless and exact at 100), with the rows beside them.
TEST_F(ProbeTest, WebpAtEveryQuality)
{
    const std::string dir = files_dir("webp");
    int photo_width = 0, photo_height = 0;
    const std::vector<uint8_t> photo =
        rows_of_bmp(std::string(TEST_OUTPUT_DIR) + "\\writer-files-photo.bmp", &photo_width, &photo_height);
    ASSERT_EQ(photo.size(), test_pattern_stride(photo_width) * photo_height) << "the fixture's photo-like frame";
    for (const bool is_photo : {true, false}) {
        for (int32_t quality : {0, 1, 25, 50, 75, 90, 99, 100}) {
            *probe->quality = quality;
            ExportHost host;
            host.width = is_photo ? photo_width : 203;
            host.height = is_photo ? photo_height : 77;
            host.frames = 1;
            if (is_photo)
                host.fill = [&photo](int, uint8_t* rows) { memcpy(rows, photo.data(), photo.size()); };
            host.keep_served = true;
            const std::string name = std::string(is_photo ? "photo" : "pattern") + "_q" + std::to_string(quality) +
                                     "_" + std::to_string(host.width) + "x" + std::to_string(host.height);
            const std::string output = dir + "\\" + name + ".webp";
            OUTPUT_INFO oi = host.info(output.c_str());
            ASSERT_EQ(table->func_output(&oi), 1) << output;
            ASSERT_TRUE(write_served_rows(host, dir, name)) << name;
        }
    }
    *probe->quality = 75;
}

}  // namespace
