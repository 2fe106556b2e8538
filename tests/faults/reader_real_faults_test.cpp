// The shipped reader when its file changes under it: deleted, cut short or
// replaced by another picture between two opens. The second open sees the
// file as it is now; the first handle keeps delivering its own pixels,
// which still match what Pillow decoded from the original.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "fault_log.h"
#include "plugin_module.h"
#include "reader_fixture.h"

namespace {

enum class Change { deleted, truncated, replaced };

// The name serves as trace label and as file name, so it must be unique and valid in a path.
struct ChangeCase {
    const char* name;
    Change change;
};

// Pixels delivered bottom-up as BGRA against Pillow's top-down RGB bytes.
bool matches_pillow(const std::vector<uint8_t>& pixels, const std::string& reference, int width, int height)
{
    const std::vector<uint8_t> rgb = file_bytes(reference);
    // The sizes are settled before any indexing, which would otherwise run past a short buffer.
    // For 3 x 2 pixels that is 18 bytes of RGB against 24 of BGRA.
    if (rgb.size() != static_cast<size_t>(width) * height * 3 || pixels.size() != rgb.size() / 3 * 4)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* want = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // Turns the row order round: of 7 rows, the reference's row 0 is compared with
            // delivered row 6.
            const uint8_t* got = &pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            // Red and blue swap places between the two layouts; the fourth delivered byte has no
            // counterpart in the reference and is not compared.
            if (got[2] != want[0] || got[1] != want[1] || got[0] != want[2])
                return false;
        }
    return true;
}

void truncate_to_half(const std::string& path)
{
    // Share mode 0 lets this open succeed only when nobody else has the file open, so it also
    // shows that the reader's first handle does not hold the file.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << GetLastError();
    LARGE_INTEGER size = {};
    GetFileSizeEx(f, &size);
    // SetEndOfFile cuts at the current file position, so the pointer has to be moved first. An odd
    // size rounds down: 101 bytes become 50.
    SetFilePointer(f, static_cast<LONG>(size.QuadPart / 2), nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(f));
    CloseHandle(f);
}

TEST(ReaderRealFaults, FileChangedBetweenOpensLeavesTheFirstHandleWhole)
{
    PluginModule module(dist_file("Kesmond.aui"));
    INPUT_PLUGIN_TABLE* table = module.input_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = faults_dir("reader");
    remove_tree(dir);
    make_dirs(dir);
    const std::string original = fixture("ref_641x7.png"), other = fixture("ref_3x2.png");
    { OpenImage warm(table, original); }   // the decoder's first-use caches
    // Counted after the warm-up image has gone out of scope, so objects the decoder keeps for good
    // are in the baseline and do not look like a leak.
    const int gdi_before = live_gdi_objects();

    const ChangeCase cases[] = {
        {"deleted", Change::deleted}, {"truncated", Change::truncated}, {"replaced", Change::replaced},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "\\" + c.name + ".png";
        ASSERT_TRUE(CopyFileA(original.c_str(), path.c_str(), FALSE));
        // Stays open through the change and the second open, which is the situation under test.
        OpenImage first(table, path);
        ASSERT_NE(first.handle(), nullptr);

        switch (c.change) {
        case Change::deleted:
            ASSERT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
            break;
        case Change::truncated:
            truncate_to_half(path);
            break;
        case Change::replaced: {
            const std::string next = path + ".next";
            ASSERT_TRUE(CopyFileA(other.c_str(), next.c_str(), FALSE));
            // The other picture arrives as a complete file moved over the path, rather than as new
            // bytes written into the old file.
            ASSERT_TRUE(MoveFileExA(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
            break;
        }
        }

        // Opens the same path again. A reader that remembered pictures by path would hand back the
        // 641 x 7 one here, or succeed on a file that is gone.
        OpenImage second(table, path);
        if (c.change == Change::replaced) {
            ASSERT_NE(second.handle(), nullptr);
            EXPECT_EQ(second.header()->biWidth, 3);
            EXPECT_EQ(second.header()->biHeight, 2);
            int count = 0;
            EXPECT_TRUE(matches_pillow(second.read(0, &count), other + ".rgb", 3, 2));
            EXPECT_EQ(count, 3 * 2 * 4);
        } else {
            EXPECT_EQ(second.handle(), nullptr);
        }

        // Asked only now, after the second open, so that any state shared between the handles
        // would show as a wrong size or wrong pixels.
        EXPECT_EQ(first.header()->biWidth, 641);
        EXPECT_EQ(first.header()->biHeight, 7);
        int count = 0;
        const std::vector<uint8_t> pixels = first.read(0, &count);
        // 17948 bytes, with no row padding, because 4-byte pixels end each row on a 4-byte
        // boundary.
        EXPECT_EQ(count, 641 * 7 * 4);
        EXPECT_TRUE(matches_pillow(pixels, original + ".rgb", 641, 7));
    }
    // By now the images of all three cases are closed, so this also covers the opens that failed:
    // they may not leave a GDI object behind either.
    EXPECT_EQ(live_gdi_objects(), gdi_before);
}

}  // namespace
