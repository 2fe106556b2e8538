// Real faults of the disk and the file system under Wine, through the
// shipped writer: a frame whose bytes meet a full disk, a name that is an
// existing read-only file, a file held open by another program, a folder;
// output names in a folder or on a drive that do not exist. The export
// ends with 0 at the blocked frame, gives no frame-done notice for it,
// leaves the earlier frames whole (fault_files.py decodes them) and no
// temporary file, and holds no GDI object.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export_host.h"
#include "fault_log.h"
#include "plugin_module.h"

namespace {

enum class Block { disk_full, read_only, held_open, folder };

struct BlockedCase {
    const char* folder;     // under faults/real; the read-only one comes prepared
    const char* ext;
    int frames;
    int blocked;            // the frame whose file cannot be written
    Block block;
};

const BlockedCase blocked_cases[] = {
    // In the small file system fault_files.py mounts; READ_ONLY's names.
    {"disk-full/first.png", ".png", 3, 0, Block::disk_full},
    {"disk-full/middle.png", ".png", 5, 2, Block::disk_full},
    {"disk-full/last.bmp", ".bmp", 4, 3, Block::disk_full},
    {"disk-full/middle.jpg", ".jpg", 3, 1, Block::disk_full},
    {"read-only.png", ".png", 3, 1, Block::read_only},
    {"held-open.bmp", ".bmp", 3, 1, Block::held_open},
    {"folder.png", ".png", 3, 1, Block::folder},
};

// As fault_files.py writes it, its NUL included.
const char OLD_CONTENT[] = "an earlier file, not ours to change";

class WriterRealFaults : public ShippedWriterTest {
protected:
    void SetUp() override
    {
        ShippedWriterTest::SetUp();
        if (HasFatalFailure())
            return;
        // GDI+ settles its first-use caches before anything is counted.
        const std::string warm = fresh_dir(
            faults_dir(std::string("warm-up-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_EQ(run(warm + "\\clip.bmp", 1), 1);
        remove_tree(warm);
    }

    static std::vector<std::string> stopped_at(int k, int n)
    {
        std::vector<std::string> log = full_run_log(k, n);
        log.insert(log.end(), {"A", "P" + std::to_string(k) + "/" + std::to_string(n),
                               "F" + std::to_string(k) + ":0"});
        return log;
    }
};

// Fills the small file system of the disk-full cases up to room for
// pages more pages (4 KiB each: one frame of these cases apiece), with a
// filler file the caller deletes afterwards.
void fill_disk_leaving(const std::string& filler, int pages)
{
    constexpr DWORD PAGE = 4096;
    constexpr int MOST_PAGES = 512;     // the prepared file system has 256
    static const char zeros[PAGE] = {};
    HANDLE f = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << filler;
    int written_pages = 0;
    DWORD error = 0;
    for (; written_pages < MOST_PAGES; ++written_pages) {
        DWORD written = 0;
        if (!WriteFile(f, zeros, PAGE, &written, nullptr) || written != PAGE) {
            error = GetLastError();
            break;
        }
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(written_pages - pages) * PAGE;
    const bool cut = written_pages >= pages &&
                     (pages == 0 || (SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f)));
    const DWORD cut_error = GetLastError();
    CloseHandle(f);
    ASSERT_LT(written_pages, MOST_PAGES) << "the disk-full folder is not the small file system faults_prepare mounts";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
    ASSERT_TRUE(cut) << "error " << cut_error;
}

void write_old_file(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(f, OLD_CONTENT, sizeof OLD_CONTENT, &written, nullptr);
    CloseHandle(f);
}

TEST_F(WriterRealFaults, BlockedFrameEndsTheExportAndLeavesTheEarlierFramesWhole)
{
    const std::string root = faults_dir("real");
    CaseList cases(root);
    for (const BlockedCase& c : blocked_cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = root + "\\" + backslashed(c.folder);
        const std::string blocked = folder + "\\" + sequence_names("clip", c.ext, c.blocked + 1).back();
        const std::string filler = root + "\\disk-full\\filler.bin";
        HANDLE holder = INVALID_HANDLE_VALUE;
        switch (c.block) {
        case Block::disk_full:
            fresh_dir(folder);
            fill_disk_leaving(filler, c.blocked);
            break;
        case Block::read_only: {
            // Wine keeps the read-only attribute as the Unix mode, which
            // does not stop root; the prepared file is immutable as well.
            const DWORD attributes = GetFileAttributesA(blocked.c_str());
            ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the faults_prepare step makes this file";
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
            HANDLE probe = CreateFileA(blocked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the file is not read-only here";
            break;
        }
        case Block::held_open:
            fresh_dir(folder);
            write_old_file(blocked);
            holder = CreateFileA(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
            break;
        case Block::folder:
            remove_tree(folder);
            make_dirs(blocked);
            break;
        }

        const int gdi_before = live_gdi_objects();
        EXPECT_EQ(run(folder + "\\clip" + c.ext, c.frames), 0);
        EXPECT_EQ(live_gdi_objects(), gdi_before);
        EXPECT_EQ(host.log, stopped_at(c.blocked, c.frames));
        EXPECT_EQ(host.done, c.blocked);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        if (c.block == Block::disk_full) {
            EXPECT_TRUE(DeleteFileA(filler.c_str()));
        }

        // What stood under the blocked name before stands unchanged.
        std::vector<std::string> left = files_in(folder);
        const std::string blocked_name = blocked.substr(folder.size() + 1);
        switch (c.block) {
        case Block::disk_full:
            EXPECT_FALSE(file_exists(blocked)) << "no part of the frame under its name";
            break;
        case Block::read_only:
            left.erase(std::remove(left.begin(), left.end(), blocked_name), left.end());
            break;
        case Block::held_open:
            break;
        case Block::folder: {
            const DWORD attributes = GetFileAttributesA(blocked.c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
            break;
        }
        }
        if (c.block == Block::read_only || c.block == Block::held_open) {
            const std::vector<uint8_t> bytes = file_bytes(blocked);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(OLD_CONTENT, sizeof OLD_CONTENT));
        }
        if (c.block == Block::held_open) {
            EXPECT_TRUE(DeleteFileA(blocked.c_str()));  // leaves the frames for the check
            left = files_in(folder);
        }
        EXPECT_EQ(left, sequence_names("clip", c.ext, c.blocked));
        cases.add(c.folder, c.ext, host.width, host.height, c.blocked);
    }
    cases.write();
}

TEST_F(WriterRealFaults, NameWhereNoFileCanBeMadeEndsTheExportAtTheFirstFrame)
{
    ASSERT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << "Wine has a drive Q:";
    const std::string root = fresh_dir(faults_dir("real-nowhere"));
    const std::string missing = root + "\\no such folder";
    for (const std::string& output : {missing + "\\clip.png", std::string("Q:\\x.png"),
                                      std::string("Q:\\sub\\x.jpg")}) {
        SCOPED_TRACE(output);
        const int gdi_before = live_gdi_objects();
        EXPECT_EQ(run(output, 3), 0);
        EXPECT_EQ(live_gdi_objects(), gdi_before);
        EXPECT_EQ(host.log, stopped_at(0, 3));
        EXPECT_EQ(host.done, 0);
    }
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES) << "no folder is made";
}

}  // namespace
