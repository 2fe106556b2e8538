// Every fallible platform call of the writer failed in turn, through the
// test-only build: the set-up calls once each, the per-frame calls at the
// first, a middle and the last frame of one export. Each export must end
// with 0, hold nothing (heap blocks of either heap, file handles, GDI
// objects), give no frame-done notice for the failed frame and leave on
// disk exactly the earlier frames, whole (fault_files.py decodes them):
// neither a partial file nor a temporary one. Then every call of the C
// heap, the codec libraries' included, failed in turn; then the failures
// Windows makes transient, which are tried again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "fault_log.h"
#include "seam_recorder.h"

namespace {

constexpr int FRAMES = 5;
constexpr int SET_UP = -1;  // fails before the first frame

struct FaultCase {
    Slot slot;
    int frame;      // the frame whose call fails, or SET_UP
    const char* ext;
    int nth_in_frame = 1;   // which of the frame's calls of that slot (or set-up's)
    Slot also = Slot::count;    // a second slot failing at its first call
};

const char* slot_name(Slot slot)
{
    switch (slot) {
    case Slot::malloc: return "malloc";
    case Slot::calloc: return "calloc";
    case Slot::realloc: return "realloc";
    case Slot::CreateFileW: return "create";
    case Slot::WriteFile: return "write";
    case Slot::CloseHandle: return "close";
    case Slot::MoveFileExW: return "move";
    case Slot::DeleteFileW: return "delete";
    case Slot::HeapAlloc: return "heap";
    default: return "other";
    }
}

// How often a frame makes this call: a BMP is written as its headers, then
// the host's rows.
int calls_per_frame(Slot slot, const std::string& ext)
{
    return slot == Slot::WriteFile && ext == ".bmp" ? 2 : 1;
}

class WriterSeamFaults : public ProbeTest {
protected:
    ExportHost host;

    // One export of FRAMES frames into a folder of its own.
    int run(const std::string& folder, const std::string& ext) { return run_frames(folder, ext, FRAMES); }

    int run_frames(const std::string& folder, const std::string& ext, int frames)
    {
        host = ExportHost();
        host.width = 50;    // wide and tall enough for the frame counter band
        host.height = 26;
        host.frames = frames;
        make_dirs(folder);
        const std::string output = folder + "\\clip" + ext;
        OUTPUT_INFO oi = host.info(output.c_str());
        return table->func_output(&oi);
    }

    // The callbacks of frames before k in full, then frame k up to its fetch.
    static std::vector<std::string> stopped_at(int k)
    {
        std::vector<std::string> log = full_run_log(k, FRAMES);
        log.insert(log.end(), {"A", "P" + std::to_string(k) + "/" + std::to_string(FRAMES),
                               "F" + std::to_string(k) + ":0"});
        return log;
    }
};

TEST_F(WriterSeamFaults, EachCallFailingAtFirstMiddleAndLastFrameEndsCleanly)
{
    const std::string root = fresh_dir(faults_dir("seam"));
    CaseList cases(root);

    // A clean export first: the baseline the cases must match.
    ASSERT_EQ(run(root + "\\clean", ".png"), 1);
    EXPECT_EQ(host.done, FRAMES);
    cases.add("clean", ".png", host.width, host.height, FRAMES);

    std::vector<FaultCase> table_of_cases;
    // Set-up: every block of the export's memory, in the order taken (the
    // other formats take the C heap's, failed in the next test).
    const struct {
        const char* ext;
        int blocks;
    } set_up_blocks[] = {
        {".png", 2},    // the export's state, the own deflate's buffer
        {".jpg", 1},    // the file
    };
    for (const auto& b : set_up_blocks)
        for (int nth = 1; nth <= b.blocks; ++nth)
            table_of_cases.push_back({Slot::HeapAlloc, SET_UP, b.ext, nth});
    // Every frame-file call at the first, a middle and the last frame.
    for (Slot slot : {Slot::CreateFileW, Slot::WriteFile, Slot::CloseHandle, Slot::MoveFileExW})
        for (int frame : {0, FRAMES / 2, FRAMES - 1})
            for (const char* ext : {".png", ".bmp", ".jpg", ".tif", ".gif", ".webp"})
                table_of_cases.push_back({slot, frame, ext, calls_per_frame(slot, ext)});
    // The BMP's headers written, its rows not.
    table_of_cases.push_back({Slot::WriteFile, FRAMES / 2, ".bmp", 1});
    // The temporary file of a failed frame cannot be deleted plainly.
    for (int frame : {0, FRAMES / 2, FRAMES - 1})
        for (const char* ext : {".png", ".bmp"})
            table_of_cases.push_back({Slot::MoveFileExW, frame, ext, 1, Slot::DeleteFileW});
    table_of_cases.push_back({Slot::WriteFile, FRAMES / 2, ".jpg", 1, Slot::DeleteFileW});

    for (const FaultCase& c : table_of_cases) {
        std::string name = std::string(slot_name(c.slot)) + std::to_string(c.nth_in_frame) + "-" +
            (c.frame == SET_UP ? std::string("setup") : "frame" + std::to_string(c.frame));
        if (c.also != Slot::count)
            name += std::string("-no-") + slot_name(c.also);
        name += c.ext;
        SCOPED_TRACE(name);
        const std::string folder = root + "\\" + name;
        const int failed_frame = c.frame == SET_UP ? 0 : c.frame;

        seam.reset_counts();
        const int per_frame = calls_per_frame(c.slot, c.ext);
        seam.fail(c.slot, c.frame == SET_UP ? c.nth_in_frame : c.frame * per_frame + c.nth_in_frame);
        if (c.also != Slot::count)
            seam.fail(c.also, 1);
        // A failing write first puts part of the frame on disk.
        seam.failed_write_writes = true;
        const int gdi_before = live_gdi_objects();

        EXPECT_EQ(run(folder, c.ext), 0);

        seam.fail(c.slot, 0);
        EXPECT_EQ(live_gdi_objects(), gdi_before);
        EXPECT_EQ(seam.live_blocks, 0);
        EXPECT_EQ(seam.live_c_blocks, 0);
        EXPECT_EQ(seam.live_files, 0);
        if (c.frame == SET_UP)
            EXPECT_TRUE(host.log.empty()) << "no callback before the set-up is done";
        else
            EXPECT_EQ(host.log, stopped_at(c.frame));
        EXPECT_EQ(host.done, failed_frame);
        // Nothing of the failed frame: no partial file, no temporary file.
        EXPECT_EQ(files_in(folder), sequence_names("clip", c.ext, failed_frame));
        cases.add(name, c.ext, host.width, host.height, failed_frame);
    }
    cases.write();
}

// Every call of the C heap an export makes (the encoders' handles, and
// libjpeg-turbo's, libtiff's, giflib's and libwebp's memory inside every
// frame), failed in turn over a 3-frame export of each format the
// libraries encode, WebP both lossy and lossless. A library may get by
// without a block; otherwise the frame fails. Either way the export ends
// with nothing held, and on disk are exactly the frames it reported done,
// whole.
TEST_F(WriterSeamFaults, EveryCHeapCallFailingInTurnEndsCleanly)
{
    const std::string root = fresh_dir(faults_dir("seam-heap"));
    CaseList cases(root);
    const struct {
        const char* ext;
        int32_t quality;
    } formats[] = {{".jpg", 75}, {".jpg", 95}, {".tif", 75}, {".gif", 75}, {".webp", 75}, {".webp", 100}};
    constexpr int HEAP_FRAMES = 3;
    int failed_exports = 0;
    for (const auto& f : formats) {
        *probe->quality = f.quality;
        // How many calls of each kind a clean export makes.
        seam.reset_counts();
        const std::string clean = root + "\\clean-q" + std::to_string(f.quality) + f.ext;
        host = ExportHost();
        ASSERT_EQ(run_frames(clean, f.ext, HEAP_FRAMES), 1);
        cases.add("clean-q" + std::to_string(f.quality) + f.ext, f.ext, host.width, host.height, HEAP_FRAMES);
        const int made[] = {seam.count(Slot::malloc), seam.count(Slot::calloc), seam.count(Slot::realloc)};
        const Slot slots[] = {Slot::malloc, Slot::calloc, Slot::realloc};
        EXPECT_GT(made[0] + made[1], 0) << f.ext;
        for (int s = 0; s < 3; ++s) {
            for (int nth = 1; nth <= made[s]; ++nth) {
                const std::string name = std::string(slot_name(slots[s])) + std::to_string(nth) + "-q" +
                                         std::to_string(f.quality) + f.ext;
                SCOPED_TRACE(name);
                seam.reset_counts();
                seam.fail(slots[s], nth);
                const int result = run_frames(root + "\\" + name, f.ext, HEAP_FRAMES);
                seam.fail(slots[s], 0);
                EXPECT_EQ(seam.live_c_blocks, 0);
                EXPECT_EQ(seam.live_blocks, 0);
                EXPECT_EQ(seam.live_files, 0);
                if (result == 1) {
                    EXPECT_EQ(host.done, HEAP_FRAMES);
                } else {
                    EXPECT_EQ(result, 0);
                    EXPECT_LT(host.done, HEAP_FRAMES);
                    ++failed_exports;
                }
                EXPECT_EQ(files_in(root + "\\" + name), sequence_names("clip", f.ext, host.done));
                cases.add(name, f.ext, host.width, host.height, host.done);
            }
        }
    }
    EXPECT_GT(failed_exports, 0) << "a failed block fails a frame somewhere";
    *probe->quality = 75;
    cases.write();
}

// libdeflate's buffers (the filtered rows, the file, the compressor) are
// taken at the first frame's probe; where any is refused, the own deflate
// takes every frame and the export succeeds, leaving nothing behind.
TEST_F(WriterSeamFaults, PngWithoutRoomForLibdeflateStillWritesEveryFrame)
{
    const std::string root = fresh_dir(faults_dir("seam-png-own"));
    CaseList cases(root);
    for (int nth : {3, 4, 5}) {
        const std::string name = "heap" + std::to_string(nth) + "-probe";
        SCOPED_TRACE(name);
        seam.reset_counts();
        seam.fail(Slot::HeapAlloc, nth);
        EXPECT_EQ(run(root + "\\" + name, ".png"), 1);
        seam.fail(Slot::HeapAlloc, 0);
        EXPECT_EQ(host.done, FRAMES);
        EXPECT_EQ(seam.live_blocks, 0);
        EXPECT_EQ(seam.live_files, 0);
        EXPECT_EQ(files_in(root + "\\" + name), sequence_names("clip", ".png", FRAMES));
        cases.add(name, ".png", host.width, host.height, FRAMES);
    }
    cases.write();
}

// --- transient failures -----------------------------------------------------

constexpr int MIDDLE = FRAMES / 2;
constexpr int FOR_EVER = -1;
// 25 + 50 + ... + 250 ms: the pauses before the ten retries of one call.
constexpr DWORD ALL_PAUSES_MS = 1375;

struct TransientCase {
    Slot slot;
    DWORD error;
    int times;          // calls failing in a row, or FOR_EVER
    const char* ext;
    int nth_in_frame = 1;
};

const char* error_name(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION: return "sharing";
    case ERROR_LOCK_VIOLATION: return "lock";
    case ERROR_ACCESS_DENIED: return "denied";
    default: return "other";
    }
}

// Create, write and move meeting a file held for a moment at the middle
// frame: twice in a row, the export goes on and every frame is whole; for
// ever, the export ends with 0 after ten retries and 1.375 s of pauses,
// leaving the earlier frames and no temporary file. A delete that meets one
// (the frame's move failing for good) still takes the temporary file away.
TEST_F(WriterSeamFaults, TransientFailuresAreTriedAgainBriefly)
{
    const std::string root = fresh_dir(faults_dir("seam-transient"));
    CaseList cases(root);

    std::vector<TransientCase> table_of_cases;
    for (Slot slot : {Slot::CreateFileW, Slot::WriteFile, Slot::MoveFileExW, Slot::DeleteFileW})
        for (DWORD error : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED})
            for (int times : {2, FOR_EVER})
                table_of_cases.push_back({slot, error, times, ".png"});
    // A BMP's rows, its second write, after the headers went down: the
    // failing write leaves half the rows on disk and the file position
    // behind them.
    for (int times : {2, FOR_EVER})
        table_of_cases.push_back({Slot::WriteFile, ERROR_SHARING_VIOLATION, times, ".bmp", 2});

    for (const TransientCase& c : table_of_cases) {
        std::string name = std::string(slot_name(c.slot)) + "-" + error_name(c.error) + "-" +
                           (c.times == FOR_EVER ? "for-ever" : std::to_string(c.times)) + "-" +
                           std::to_string(c.nth_in_frame) + c.ext;
        SCOPED_TRACE(name);
        const std::string folder = root + "\\" + name;
        seam.reset_counts();
        seam.failed_write_writes = true;
        const bool deleting = c.slot == Slot::DeleteFileW;
        if (deleting)
            seam.fail(Slot::MoveFileExW, MIDDLE + 1);   // for good: the temporary file must go
        // The nth call of the middle frame (a delete happens only there).
        const int per_frame = calls_per_frame(c.slot, c.ext);
        seam.fail_run(c.slot, deleting ? 1 : MIDDLE * per_frame + c.nth_in_frame, c.times, c.error);

        const int result = run(folder, c.ext);

        const bool recovers = c.times != FOR_EVER && !deleting;
        EXPECT_EQ(result, recovers ? 1 : 0);
        EXPECT_EQ(seam.count(Slot::Sleep), c.times == FOR_EVER ? 10 : c.times);
        EXPECT_EQ(seam.paused_ms, c.times == FOR_EVER ? ALL_PAUSES_MS : 25u + 50u);
        const int frames_left = recovers ? FRAMES : MIDDLE;
        EXPECT_EQ(host.done, frames_left);
        // No temporary file: every frame whole under its name, or nothing.
        EXPECT_EQ(files_in(folder), sequence_names("clip", c.ext, frames_left));
        cases.add(name, c.ext, host.width, host.height, frames_left);
    }
    cases.write();
}

// Access denied by a read-only file or a folder under the frame's name
// lasts: the move is not tried again and nothing is waited for.
TEST_F(WriterSeamFaults, AccessDeniedByAReadOnlyFileOrAFolderIsNotTriedAgain)
{
    const std::string root = fresh_dir(faults_dir("seam-lasting"));
    CaseList cases(root);
    for (bool folder_in_the_way : {false, true}) {
        const std::string name = folder_in_the_way ? "folder.png" : "read-only.png";
        SCOPED_TRACE(name);
        const std::string folder = root + "\\" + name;
        make_dirs(folder);
        const std::string blocked = folder + "\\" + sequence_names("clip", ".png", MIDDLE + 1).back();
        if (folder_in_the_way) {
            make_dirs(blocked);
        } else {
            HANDLE f = CreateFileA(blocked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            CloseHandle(f);
            ASSERT_TRUE(SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        seam.reset_counts();
        seam.fail_run(Slot::MoveFileExW, MIDDLE + 1, FOR_EVER, ERROR_ACCESS_DENIED);

        EXPECT_EQ(run(folder, ".png"), 0);
        EXPECT_EQ(seam.count(Slot::MoveFileExW), MIDDLE + 1);
        EXPECT_EQ(seam.count(Slot::Sleep), 0);
        EXPECT_EQ(host.done, MIDDLE);
        // What stood in the way stands; it goes now, for the check.
        if (folder_in_the_way) {
            EXPECT_TRUE(RemoveDirectoryA(blocked.c_str()));
        } else {
            EXPECT_TRUE(GetFileAttributesA(blocked.c_str()) & FILE_ATTRIBUTE_READONLY);
            SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_TRUE(DeleteFileA(blocked.c_str()));
        }
        EXPECT_EQ(files_in(folder), sequence_names("clip", ".png", MIDDLE));
        cases.add(name, ".png", host.width, host.height, MIDDLE);
    }
    cases.write();
}

}  // namespace
