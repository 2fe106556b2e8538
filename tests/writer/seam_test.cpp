// The writer at its platform seam, through the test-only probe module:
// how frame files reach the disk, what reaches the heaps and how often. Every test also ends with nothing left live; faults are in
// tests/faults.
#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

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
};

std::wstring wide(const std::string& ansi)
{
    WCHAR buffer[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, MAX_PATH);
    return buffer;
}

// --- how a frame reaches the disk --------------------------------------------

// The first temporary name an export of this process tries beside file.
std::wstring temporary_of(const std::wstring& file)
{
    wchar_t leaf[32];
    swprintf(leaf, 32, L"~Vantrel-%08X-0.tmp", static_cast<unsigned>(GetCurrentProcessId()));
    return file.substr(0, file.rfind(L'\\') + 1) + leaf;
}

TEST_F(Seam, EachFrameIsWrittenUnderATemporaryNameThenMovedOverItsOwn)
{
    for (const char* ext : {".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"}) {
        SCOPED_TRACE(ext);
        seam.reset_counts();
        host.frames = 3;
        ASSERT_EQ(run(dir + "\\clip" + ext), 1);
        ASSERT_EQ(seam.moves.size(), 3u);
        ASSERT_EQ(seam.created.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const std::wstring file = wide(dir + "\\" + sequence_names("clip", ext, 3)[i]);
            EXPECT_EQ(seam.created[i], temporary_of(file));
            EXPECT_EQ(seam.dispositions[i], static_cast<DWORD>(CREATE_NEW)) << "only where nothing stands";
            EXPECT_EQ(seam.moves[i].from, temporary_of(file));
            EXPECT_EQ(seam.moves[i].to, file);
            EXPECT_EQ(seam.moves[i].flags, static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING));
        }
        EXPECT_EQ(seam.count(Slot::CloseHandle), 3);
        EXPECT_EQ(seam.count(Slot::DeleteFileW), 0);
        EXPECT_EQ(seam.count(Slot::Sleep), 0) << "nothing waited for";
        EXPECT_EQ(files_in(dir), sequence_names("clip", ext, 3));
        // The next format writes over the same names.
        fresh_dir(dir);
    }
}

// Beside a frame in a folder so long that the temporary name would pass
// the 260 characters plain calls take (Windows refuses such names; Wine
// takes them), the temporary file is named by its full path in the "\\?\"
// form, which the wide calls take to 32,767.
TEST_F(Seam, TemporaryNameTooLongForPlainCallsTakesTheLongForm)
{
    const size_t leaf = temporary_of(L"x\\a").size() - 1;     // "\\~Vantrel-XXXXXXXX-0.tmp"
    for (size_t folder_length : {259 - leaf, 260 - leaf}) {
        SCOPED_TRACE(folder_length);
        std::string folder;
        ASSERT_TRUE(make_folder_of_length(dir, folder_length, &folder));
        seam.reset_counts();
        host.frames = 2;
        ASSERT_EQ(run(folder + "\\clip.png"), 1);
        ASSERT_EQ(seam.created.size(), 2u);
        const std::wstring file = wide(folder + "\\clip_0000.png");
        const std::wstring plain = temporary_of(file);
        if (folder_length + leaf <= 259) {
            EXPECT_EQ(plain.size(), 259u);
            EXPECT_EQ(seam.created[0], plain);
            EXPECT_EQ(seam.count(Slot::GetFullPathNameW), 0);
        } else {
            EXPECT_EQ(seam.created[0], L"\\\\?\\" + plain);
            EXPECT_EQ(seam.moves[0].from, L"\\\\?\\" + plain);
        }
        EXPECT_EQ(seam.moves[0].to, file);
        EXPECT_EQ(files_in(folder), sequence_names("clip", ".png", 2));
    }
    // Without its full path the frame is not written.
    std::string folder;
    ASSERT_TRUE(make_folder_of_length(dir, 260 - leaf, &folder));
    seam.reset_counts();
    seam.fail(Slot::GetFullPathNameW, 1);
    EXPECT_EQ(run(folder + "\\again.png"), 0);
    EXPECT_EQ(seam.count(Slot::CreateFileW), 0);
}

TEST_F(Seam, AnEarlierExportsFilesAreReplacedWhole)
{
    host.frames = 2;
    ASSERT_EQ(run(dir + "\\clip.png"), 1);
    const std::vector<uint8_t> first = file_bytes(dir + "\\clip_0001.png");
    host.width = 9;     // a different picture under the same names
    ASSERT_EQ(run(dir + "\\clip.png"), 1);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".png", 2));
    EXPECT_NE(file_bytes(dir + "\\clip_0001.png"), first);
}

// --- once per export, once per frame ------------------------------------------

// What the libraries take inside a frame they give back before the next:
// the C heap holds as many blocks before every frame as after the set-up,
// and none once the export is over.
TEST_F(Seam, LibrariesHoldNoMemoryFromFrameToFrame)
{
    host.width = 641;
    host.height = 37;
    for (const char* ext : {".jpg", ".tif", ".gif", ".webp"}) {
        for (int32_t quality : {75, 100}) {
            SCOPED_TRACE(std::string(ext) + " at " + std::to_string(quality));
            *probe->quality = quality;
            seam.reset_counts();
            host.frames = 4;
            std::vector<int> live;
            host.on_progress = [&live](int) { live.push_back(seam.live_c_blocks); };
            ASSERT_EQ(run(dir + "\\h" + ext), 1);
            ASSERT_EQ(live.size(), 4u);
            EXPECT_GT(live[0], 0) << "the encoder's handle";
            EXPECT_EQ(live, std::vector<int>(4, live[0]));
            EXPECT_GT(seam.count(Slot::malloc) + seam.count(Slot::calloc), 0);
            EXPECT_EQ(seam.live_c_blocks, 0);
        }
    }
    *probe->quality = 75;
}

TEST_F(Seam, BuffersAreSizedOncePerExport)
{
    host.width = 641;
    host.height = 7;
    for (const char* ext : {".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"}) {
        SCOPED_TRACE(ext);
        std::vector<size_t> blocks[2];
        for (int run_index = 0; run_index < 2; ++run_index) {
            seam.reset_counts();
            host.frames = run_index == 0 ? 1 : 6;
            ASSERT_EQ(run(dir + "\\b" + ext), 1);
            blocks[run_index] = seam.block_sizes;
        }
        EXPECT_EQ(blocks[0], blocks[1]) << "six frames ask for no more than one";
    }
}

TEST_F(Seam, NoFramesStartsNothing)
{
    host.frames = 0;
    for (const char* ext : {".jpg", ".tif", ".gif", ".webp"}) {
        EXPECT_EQ(run(dir + "\\clip" + ext), 1);
        EXPECT_EQ(seam.count(Slot::malloc) + seam.count(Slot::calloc), 0);
        EXPECT_EQ(seam.count(Slot::HeapAlloc), 0);
        EXPECT_EQ(seam.count(Slot::CreateFileW), 0);
    }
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
    ASSERT_EQ(run(dir + "\\clip.bmp"), 1);
    ASSERT_EQ(seam.moves.size(), 3u);
    EXPECT_EQ(seam.moves[0].to, wide(dir + "\\clip_0000.bmp"));
    EXPECT_EQ(seam.moves[1].to, wide(dir + "\\clip-01.bmp"));
    EXPECT_EQ(seam.moves[2].to, wide(dir + "\\clip-02.bmp"));
}

TEST_F(Seam, UnacceptablePatternInConfigIsNeverFormattedTheDefaultStandsIn)
{
    // As if the settings dialog had stored it; the blob entry refuses these.
    const char* patterns[] = {"%s%s", "%n", "%d%d", "%300d"};
    seam.files_write = false;
    host.frames = 2;
    for (const char* pattern : patterns) {
        memset(probe->config, 0, sizeof *probe->config);
        strcpy(probe->config->frame_format, pattern);
        seam.moves.clear();
        ASSERT_EQ(run(dir + "\\clip.png"), 1) << pattern;
        ASSERT_EQ(seam.moves.size(), 2u);
        EXPECT_EQ(seam.moves[1].to, wide(dir + "\\clip_0001.png")) << pattern;
    }
    // No NUL in the whole record.
    memset(probe->config, '%', sizeof *probe->config);
    seam.moves.clear();
    ASSERT_EQ(run(dir + "\\clip.png"), 1);
    ASSERT_EQ(seam.moves.size(), 2u);
    EXPECT_EQ(seam.moves[0].to, wide(dir + "\\clip_0000.png"));
}

}  // namespace
