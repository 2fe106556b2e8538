// The shipped writer driven as the host drives it: the order of the host
// callbacks, and how an export ends when something goes wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "plugin_module.h"

namespace {

using Log = std::vector<std::string>;

// Gives each test the loaded module, an emptied directory and a host with its default picture of 4
// by 3 and three frames. Set the host's size and frame count before run(), because info() copies
// them into the OUTPUT_INFO; the abort and null-fetch settings are read by the callbacks during
// the export.
class ExportLoop : public ::testing::Test {
protected:
    PluginModule module{dist_file("Vantrel.auo")};
    OUTPUT_PLUGIN_TABLE* table = nullptr;
    ExportHost host;
    std::string dir;

    void SetUp() override
    {
        table = module.output_table();
        ASSERT_NE(table, nullptr);
        dir = fresh_test_dir();
    }

    // Returns the writer's own result: 1 for success, which includes an export the host aborted,
    // and 0 for a failure. info() also makes host the one that the callbacks serve.
    int run(const std::string& output_file)
    {
        OUTPUT_INFO oi = host.info(output_file.c_str());
        return table->func_output(&oi);
    }
};

// --- call order ---------------------------------------------------------

TEST_F(ExportLoop, FullRunCallsEachCallbackOncePerFrameInOrder)
{
    host.frames = 4;
    EXPECT_EQ(run(dir + "\\clip.bmp"), 1);
    EXPECT_EQ(host.log, full_run_log(4, 4));
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".bmp", 4));
}

TEST_F(ExportLoop, AbortBeforeFirstFrameFetchesAndWritesNothing)
{
    host.frames = 5;
    host.abort_before = 0;
    EXPECT_EQ(run(dir + "\\clip.bmp"), 1);
    // The single query is the whole log: no progress, fetch or done call may follow a non-zero
    // answer.
    EXPECT_EQ(host.log, Log{"A"});
    EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(ExportLoop, AbortBeforeFrameKKeepsTheFramesBefore)
{
    host.frames = 5;
    // Queries count from 0, so the fourth one stops the export. Frames 0 to 2 are complete by
    // then, and the log ends with a lone "A".
    host.abort_before = 3;
    EXPECT_EQ(run(dir + "\\clip.png"), 1);
    Log expected = full_run_log(3, 5);
    expected.push_back("A");
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".png", 3));
}

TEST_F(ExportLoop, NoFramesMeansNoCallbackAndSuccess)
{
    for (int frames : {0, -1, INT32_MIN}) {
        host.frames = frames;
        host.log.clear();
        EXPECT_EQ(run(dir + "\\clip.png"), 1) << frames;
        EXPECT_TRUE(host.log.empty()) << frames;
    }
    EXPECT_TRUE(files_in(dir).empty());
}

// --- names that do not fit ------------------------------------------------

TEST_F(ExportLoop, OutputNameLongerThan259BytesIsRefusedBeforeAnyCallback)
{
    std::string name = dir + "\\";
    // Pads the name so that directory, backslash, filler and the 4-byte extension make exactly 260
    // bytes, one more than is accepted.
    name += std::string(260 - name.size() - 4, 'n') + ".bmp";
    ASSERT_EQ(name.size(), 260u);
    EXPECT_EQ(run(name), 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(ExportLoop, FrameNameThatStopsFittingEndsTheExportAtThatFrame)
{
    // With "_%d" frame 9 gives a 259-byte name and frame 10 one byte more.
    unsigned char blob[256] = "_%d";
    ASSERT_EQ(table->func_config_set(blob, 256), 256);
    std::string name = dir + "\\";
    // Leaves 2 bytes for "_9", so name is 257 bytes long: it passes the check on the output name,
    // and only frame 10, with its 3-byte "_10", goes over 259.
    name += std::string(259 - 2 - name.size() - 4, 'n') + ".bmp";
    host.frames = 12;
    EXPECT_EQ(run(name), 0);

    Log expected = full_run_log(10, 12);
    // Frame 10 is queried, announced and fetched before its name fails, but gets no "D".
    expected.insert(expected.end(), {"A", "P10/12", "F10:0"});
    EXPECT_EQ(host.log, expected);
    const std::vector<std::string> files = files_in(dir);
    ASSERT_EQ(files.size(), 10u);   // nothing under a shortened name
    // files_in returns bare names, so the directory and its backslash come off and the 2 bytes of
    // "_0" go on.
    EXPECT_EQ(files.front().size(), name.size() + 2 - dir.size() - 1);
    EXPECT_EQ(files.back(), std::string(259 - 2 - dir.size() - 1 - 4, 'n') + "_9.bmp");
}

TEST_F(ExportLoop, FrameNameLongerThanTheBufferFromTheFirstFrame)
{
    std::string name = dir + "\\";
    name += std::string(259 - name.size() - 4, 'n') + ".png";
    ASSERT_EQ(name.size(), 259u);   // fits, but "_0000" does not
    // The default pattern adds 5 bytes, making 264, so the very first frame fails after its fetch.
    EXPECT_EQ(run(name), 0);
    EXPECT_EQ(host.log, (Log{"A", "P0/3", "F0:0"}));
    EXPECT_TRUE(files_in(dir).empty());
}

// --- failures at a frame ----------------------------------------------------

TEST_F(ExportLoop, SaveIntoMissingDirectoryFailsWithoutFrameDone)
{
    EXPECT_EQ(run(dir + "\\missing\\clip.png"), 0);
    EXPECT_EQ(host.log, (Log{"A", "P0/3", "F0:0"}));
    EXPECT_TRUE(files_in(dir).empty());
}

TEST_F(ExportLoop, SaveOverALockedFileStopsThereAndKeepsEarlierFrames)
{
    const std::string locked = dir + "\\clip_0002.bmp";
    // Share mode 0 keeps other opens of this file out while the handle is held, so the save of
    // frame 2 must fail.
    HANDLE held = CreateFileA(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(held, "user", 4, &wrote, nullptr);

    host.frames = 5;
    EXPECT_EQ(run(dir + "\\clip.bmp"), 0);
    // Closed before the checks, since file_bytes could not open the file while it is held without
    // sharing.
    CloseHandle(held);

    Log expected = full_run_log(2, 5);
    expected.insert(expected.end(), {"A", "P2/5", "F2:0"});
    EXPECT_EQ(host.log, expected);
    // Three names although two frames were saved: the third is the locked file that the test made
    // itself.
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".bmp", 3));
    EXPECT_EQ(file_bytes(locked), (std::vector<uint8_t>{'u', 's', 'e', 'r'}));
    const std::vector<uint8_t> first = file_bytes(dir + "\\clip_0001.bmp");
    ASSERT_GE(first.size(), 54u);
    EXPECT_EQ(first[0], 'B');
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 in all, followed by
    // the padded rows.
    EXPECT_EQ(first.size(), 54u + test_pattern_stride(host.width) * host.height);
}

TEST_F(ExportLoop, NullFrameFetchStopsBeforeWritingThatFrame)
{
    host.frames = 4;
    host.null_fetch_at = 1;
    EXPECT_EQ(run(dir + "\\clip.png"), 0);
    Log expected = full_run_log(1, 4);
    // The failed fetch is still logged, since the host records the call before it returns null.
    expected.insert(expected.end(), {"A", "P1/4", "F1:0"});
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".png", 1));
}

TEST_F(ExportLoop, NullOutputNameIsRefused)
{
    // Built without run(), whose std::string parameter cannot carry a null name.
    OUTPUT_INFO oi = host.info(nullptr);
    EXPECT_EQ(table->func_output(&oi), 0);
    EXPECT_TRUE(host.log.empty());
}

// --- sizes the writer cannot trust ------------------------------------------

struct BadSize {
    const char* what;
    int32_t width;
    int32_t height;
    int32_t frame_bytes;
};

TEST_F(ExportLoop, UnusableSizesAreRefusedBeforeAnyCallback)
{
    // A row of 5 pixels at 3 bytes is 15, padded to 16, so 4 rows need exactly 64; 60 is the
    // unpadded sum. For 40000 by 40000 the true size is 4800000000, which wraps to 505032704 in 32
    // bits, the very value passed, so a check in 32-bit arithmetic would accept it.
    const BadSize cases[] = {
        {"zero width", 0, 4, 0},
        {"negative width", -5, 4, 64},
        {"zero height", 5, 0, 0},
        {"negative height", 5, -4, 64},
        {"one byte more than the section", 5, 4, 65},
        {"one byte less than the section", 5, 4, 63},
        {"rows without padding", 5, 4, 60},
        {"negative frame size", 5, 4, -64},
        {"frame size past 32 bits", 40000, 40000, static_cast<int32_t>(120000u * 40000u)},
        {"stride past 32 bits", INT32_MAX, 1, INT32_MAX},
        {"both at the limit", INT32_MAX, INT32_MAX, -4},
    };
    const std::string name = dir + "\\clip.bmp";
    for (const BadSize& c : cases) {
        host.log.clear();
        OUTPUT_INFO oi = host.info(name.c_str());
        // Only the OUTPUT_INFO gets the bad values; the host keeps its own size, so the good run
        // at the end starts from a valid state.
        oi.width = c.width;
        oi.height = c.height;
        oi.frame_bytes = c.frame_bytes;
        EXPECT_EQ(table->func_output(&oi), 0) << c.what;
        EXPECT_TRUE(host.log.empty()) << c.what;
    }
    EXPECT_TRUE(files_in(dir).empty());

    // The same host with the right frame size writes.
    host.width = 5;
    host.height = 4;
    host.frames = 1;
    host.log.clear();
    EXPECT_EQ(run(name), 1);
    EXPECT_EQ(files_in(dir), sequence_names("clip", ".bmp", 1));
}

}  // namespace
