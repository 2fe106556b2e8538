// The writer at its platform seam, through the test-only probe module:
// what reaches GDI and GDI+, how often, and how an export ends when one
// platform call fails. Every test also ends with nothing left live.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "seam_recorder.h"

namespace {

using Log = std::vector<std::string>;

class Seam : public ProbeTest {
protected:
    ExportHost host;
    std::string dir;

    void SetUp() override
    {
        ProbeTest::SetUp();
        dir = fresh_test_dir();
    }

    int run(const std::string& output_file)
    {
        OUTPUT_INFO oi = host.info(output_file.c_str());
        return table->func_output(&oi);
    }

    // The log of frames before k in full, then frame k up to its fetch.
    Log stopped_at(int k) const
    {
        Log log = full_run_log(k, host.frames);
        log.insert(log.end(), {"A", "P" + std::to_string(k) + "/" + std::to_string(host.frames),
                               "F" + std::to_string(k) + ":0"});
        return log;
    }
};

std::wstring wide(const std::string& ansi)
{
    WCHAR buffer[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, MAX_PATH);
    return buffer;
}

// --- quality and encoders ---------------------------------------------------

TEST_F(Seam, QualityReachesTheJpegSaveAsOneLongEqualToPos)
{
    const CLSID jpeg = encoder_for(L"image/jpeg");
    for (int32_t quality : {0, 75, 100}) {
        for (const char* ext : {".jpg", ".jpeg", ".JPEG"}) {
            *probe->quality = quality;
            seam.saves.clear();
            host.frames = 2;
            ASSERT_EQ(run(dir + "\\q" + std::to_string(quality) + ext), 1);
            ASSERT_EQ(seam.saves.size(), 2u);
            for (const SaveCall& save : seam.saves) {
                EXPECT_TRUE(IsEqualCLSID(save.encoder, jpeg)) << ext;
                ASSERT_TRUE(save.has_params) << ext;
                EXPECT_EQ(save.param_count, 1u);
                EXPECT_TRUE(IsEqualGUID(save.param_guid, Gdiplus::EncoderQuality));
                EXPECT_EQ(save.param_values, 1u);
                EXPECT_EQ(save.param_type, static_cast<ULONG>(Gdiplus::EncoderParameterValueTypeLong));
                EXPECT_EQ(save.param_value, quality) << ext;
            }
        }
    }
}

TEST_F(Seam, QualityIsReadOnceWhenTheExportBegins)
{
    *probe->quality = 30;
    host.frames = 3;
    host.on_progress = [this](int frame) { *probe->quality = 90 + frame; };
    ASSERT_EQ(run(dir + "\\clip.jpg"), 1);
    ASSERT_EQ(seam.saves.size(), 3u);
    for (const SaveCall& save : seam.saves)
        EXPECT_EQ(save.param_value, 30);
}

struct EncoderRow {
    const char* ext;
    const WCHAR* mime;
};

TEST_F(Seam, OtherExtensionsSaveWithTheFormatsEncoderAndNoParameters)
{
    const EncoderRow rows[] = {
        {".tif", L"image/jpeg"}, {".tiff", L"image/jpeg"}, {".png", L"image/png"},
        {".bmp", L"image/bmp"}, {".gif", L"image/bmp"}, {".jpe", L"image/bmp"}, {"", L"image/bmp"},
    };
    for (const EncoderRow& row : rows) {
        seam.saves.clear();
        ASSERT_EQ(run(dir + "\\e" + row.ext), 1) << row.ext;
        ASSERT_EQ(seam.saves.size(), 3u);
        const CLSID want = encoder_for(row.mime);
        for (const SaveCall& save : seam.saves) {
            EXPECT_TRUE(IsEqualCLSID(save.encoder, want)) << row.ext;
            EXPECT_FALSE(save.has_params) << row.ext;
        }
    }
}

TEST_F(Seam, JpegEncoderIsFoundByItsExactMimeTypeOnly)
{
    seam.jpeg_mime = L"image/JPEG";     // no encoder says "image/jpeg" now
    for (const char* ext : {".jpg", ".jpeg"}) {
        host.log.clear();
        EXPECT_EQ(run(dir + "\\clip" + ext), 0) << ext;
        EXPECT_TRUE(host.log.empty()) << ext;
    }
    EXPECT_TRUE(seam.saves.empty());
    // ".tif" finds JPEG by its format, not its MIME type.
    EXPECT_EQ(run(dir + "\\clip.tif"), 1);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".tif", 3));
}

TEST_F(Seam, NoEncoderListMeansNoExport)
{
    seam.fail(Slot::GdipGetImageEncodersSize, 1);
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    EXPECT_TRUE(host.log.empty());
    seam.fail(Slot::GdipGetImageEncoders, 1);
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(files_in(dir).empty());
}

// --- once per export, once per frame ------------------------------------------

TEST_F(Seam, SetUpOncePerExportAndOneSectionAndImagePerFrame)
{
    host.width = 5;
    host.height = 3;
    host.frames = 4;
    ASSERT_EQ(run(dir + "\\clip.jpg"), 1);
    EXPECT_EQ(seam.count(Slot::GdiplusStartup), 1);
    EXPECT_EQ(seam.count(Slot::GdiplusShutdown), 1);
    EXPECT_EQ(seam.count(Slot::GdipGetImageEncodersSize), 1);
    EXPECT_EQ(seam.count(Slot::GdipGetImageEncoders), 1);
    EXPECT_EQ(seam.count(Slot::CreateDIBSection), 4);
    EXPECT_EQ(seam.count(Slot::DeleteObject), 4);
    EXPECT_EQ(seam.count(Slot::GdipCreateBitmapFromHBITMAP), 4);
    EXPECT_EQ(seam.count(Slot::GdipDisposeImage), 4);
    EXPECT_EQ(seam.count(Slot::GdipSaveImageToFile), 4);
    EXPECT_EQ(seam.count(Slot::DeleteFileW), 0);

    // The frame header: 24-bit bottom-up rows, everything else zero.
    const BITMAPINFO& h = seam.last_header;
    EXPECT_EQ(seam.last_usage, static_cast<UINT>(DIB_RGB_COLORS));
    EXPECT_EQ(h.bmiHeader.biSize, 40u);
    EXPECT_EQ(h.bmiHeader.biWidth, 5);
    EXPECT_EQ(h.bmiHeader.biHeight, 3);
    EXPECT_EQ(h.bmiHeader.biPlanes, 1);
    EXPECT_EQ(h.bmiHeader.biBitCount, 24);
    EXPECT_EQ(h.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.bmiHeader.biSizeImage, 0u);
    EXPECT_EQ(h.bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(h.bmiHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(h.bmiHeader.biClrUsed, 0u);
    EXPECT_EQ(h.bmiHeader.biClrImportant, 0u);
    const RGBQUAD zero = {};
    EXPECT_EQ(memcmp(&h.bmiColors[0], &zero, sizeof zero), 0);
}

TEST_F(Seam, NoFramesStartsNothing)
{
    host.frames = 0;
    EXPECT_EQ(run(dir + "\\clip.jpg"), 1);
    EXPECT_EQ(seam.count(Slot::GdiplusStartup), 0);
    EXPECT_EQ(seam.count(Slot::CreateDIBSection), 0);
}

// --- one platform call failing ----------------------------------------------

TEST_F(Seam, GdiplusThatCannotStartEndsTheExportBeforeAnyCallback)
{
    seam.fail(Slot::GdiplusStartup, 1);
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(seam.count(Slot::GdiplusShutdown), 0);
}

TEST_F(Seam, SectionThatCannotBeMadeStopsAtThatFrame)
{
    host.frames = 4;
    seam.fail(Slot::CreateDIBSection, 2);
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    EXPECT_EQ(host.log, stopped_at(1));
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".png", 1));
    EXPECT_EQ(seam.count(Slot::GdipCreateBitmapFromHBITMAP), 1);
}

TEST_F(Seam, ImageThatCannotBeMadeStopsAtThatFrame)
{
    host.frames = 4;
    seam.fail(Slot::GdipCreateBitmapFromHBITMAP, 3);
    EXPECT_EQ(run(dir + "\\clip.bmp"), 0);
    EXPECT_EQ(host.log, stopped_at(2));
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".bmp", 2));
    EXPECT_EQ(seam.count(Slot::GdipSaveImageToFile), 2);
}

TEST_F(Seam, SaveThatFailsHalfWayLeavesNoFileOfThatFrame)
{
    host.frames = 4;
    seam.failed_save_writes = true;
    seam.fail(Slot::GdipSaveImageToFile, 2);
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    EXPECT_EQ(host.log, stopped_at(1));
    EXPECT_EQ(seam.count(Slot::DeleteFileW), 1);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".png", 1));
    ASSERT_EQ(seam.saves.size(), 2u);
    EXPECT_EQ(seam.saves[1].file, wide(dir + "\\clip_0001.png"));
}

TEST_F(Seam, FailuresAtEveryStepOfTheFirstFrame)
{
    const Slot slots[] = {Slot::CreateDIBSection, Slot::GdipCreateBitmapFromHBITMAP,
                          Slot::GdipSaveImageToFile};
    for (Slot slot : slots) {
        seam.calls[static_cast<int>(slot)] = 0;
        seam.fail(slot, 1);
        host.log.clear();
        EXPECT_EQ(run(dir + "\\clip.png"), 0);
        EXPECT_EQ(host.log, (Log{"A", "P0/3", "F0:0"}));
        EXPECT_EQ(seam.live_sessions, 0);
        seam.fail(slot, 0);
    }
    EXPECT_TRUE(files_in(dir).empty());
}

// --- the frame-number pattern at use --------------------------------------------

TEST_F(Seam, PatternIsReadAgainForEveryFrame)
{
    host.frames = 3;
    host.on_progress = [this](int frame) {
        if (frame == 1) {
            unsigned char blob[256] = "-%02d";
            table->func_config_set(blob, 256);
        }
    };
    seam.saves_write = false;
    ASSERT_EQ(run(dir + "\\clip.bmp"), 1);
    ASSERT_EQ(seam.saves.size(), 3u);
    EXPECT_EQ(seam.saves[0].file, wide(dir + "\\clip_0000.bmp"));
    EXPECT_EQ(seam.saves[1].file, wide(dir + "\\clip-01.bmp"));
    EXPECT_EQ(seam.saves[2].file, wide(dir + "\\clip-02.bmp"));
}

TEST_F(Seam, UnacceptablePatternInConfigIsNeverFormattedTheDefaultStandsIn)
{
    // As if the settings dialog had stored it; the blob entry refuses these.
    const char* patterns[] = {"%s%s", "%n", "%d%d", "%300d"};
    seam.saves_write = false;
    host.frames = 2;
    for (const char* pattern : patterns) {
        memset(probe->config, 0, sizeof *probe->config);
        strcpy(probe->config->frame_format, pattern);
        seam.saves.clear();
        ASSERT_EQ(run(dir + "\\clip.png"), 1) << pattern;
        ASSERT_EQ(seam.saves.size(), 2u);
        EXPECT_EQ(seam.saves[1].file, wide(dir + "\\clip_0001.png")) << pattern;
    }
    // No NUL in the whole record.
    memset(probe->config, '%', sizeof *probe->config);
    seam.saves.clear();
    ASSERT_EQ(run(dir + "\\clip.png"), 1);
    ASSERT_EQ(seam.saves.size(), 2u);
    EXPECT_EQ(seam.saves[0].file, wide(dir + "\\clip_0000.png"));
}

}  // namespace
