// The file helpers the export tests stand on: a fault in them shows as a
// writer fault, or as one only in some checkout folders or after a failed run.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "export_host.h"

namespace {

std::string helpers_dir(const std::string& leaf)
{
    return backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-helpers/" + leaf);
}

bool is_directory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void write_file(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
    CloseHandle(file);
}

}  // namespace

// Every length is reached whatever the parent folder's length: the parent
// lengths span 61 characters, so the room below the parent takes every
// value modulo a 60-character level and its separator, at the lengths the
// tests ask for.
TEST(ExportHostFiles, FolderOfEveryLengthForEveryParentLength)
{
    const std::string root = fresh_dir(helpers_dir("lengths"));
    for (size_t length : {200u, 245u, 259u}) {
        for (size_t pad = 1; pad <= 61; ++pad) {
            const std::string parent = root + "\\" + std::string(pad, 'p');
            SCOPED_TRACE("parent of " + std::to_string(parent.size()) + ", length " + std::to_string(length));
            ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
            std::string folder, relative;
            ASSERT_TRUE(make_folder_of_length(parent, length, &folder, &relative));
            EXPECT_EQ(folder.size(), length);
            EXPECT_TRUE(is_directory(folder));
            ASSERT_EQ(folder.compare(0, parent.size() + 1, parent + "\\"), 0);
            std::string below = folder.substr(parent.size() + 1);
            EXPECT_EQ(backslashed(relative), below);
            // Every level a name of 1 to 60 characters.
            for (size_t start = 0, end; start <= below.size(); start = end + 1) {
                end = below.find('\\', start);
                if (end == std::string::npos)
                    end = below.size();
                EXPECT_GE(end - start, 1u);
                EXPECT_LE(end - start, 60u);
            }
        }
    }
}

// A read-only, hidden or system file a failed run left behind, at any
// depth, is gone after fresh_dir, which leaves the folder empty. Windows
// and Wine both refuse to delete a read-only file, which the first check
// shows before fresh_dir runs.
TEST(ExportHostFiles, FreshDirRemovesReadOnlyAndOtherAttributedLeftovers)
{
    const std::string dir = fresh_dir(helpers_dir("leftovers"));
    const std::string sub = dir + "\\sub";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    struct Leftover {
        std::string path;
        DWORD attributes;
    };
    const Leftover leftovers[] = {
        {dir + "\\~Vantrel-00001A2C-0.tmp", FILE_ATTRIBUTE_READONLY},
        {dir + "\\hidden.png", FILE_ATTRIBUTE_HIDDEN},
        {dir + "\\system.png", FILE_ATTRIBUTE_SYSTEM},
        {sub + "\\deep.png", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const Leftover& leftover : leftovers) {
        write_file(leftover.path);
        ASSERT_TRUE(SetFileAttributesA(leftover.path.c_str(), leftover.attributes)) << leftover.path;
    }
    EXPECT_FALSE(DeleteFileA(leftovers[0].path.c_str()));
    ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(fresh_dir(dir), dir);
    EXPECT_TRUE(is_directory(dir));
    for (const Leftover& leftover : leftovers)
        EXPECT_EQ(GetFileAttributesA(leftover.path.c_str()), INVALID_FILE_ATTRIBUTES) << leftover.path;
    EXPECT_FALSE(is_directory(sub));
    EXPECT_TRUE(files_in(dir).empty());
}
