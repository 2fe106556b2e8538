// Loads the test-only writer module and puts the fault harness
// (tests/support/slot_harness.h) over every slot of its platform call
// table: calls are counted; live heap blocks (the export's and the C
// heap's) and file handles are tracked; any of them can fail from its Nth
// call on, once, a number of times or for ever, with an error of the
// test's choosing; every file made and every move is kept; pauses are
// added up instead of slept.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_module.h"
#include "slot_harness.h"
#include "writer_probe.h"

enum class Slot {
    CreateFileW, WriteFile, CloseHandle, MoveFileExW, DeleteFileW,
    GetCurrentProcessId, GetFullPathNameW, GetFileAttributesW, SetFilePointerEx, Sleep,
    HeapAlloc, HeapFree, malloc, calloc, realloc, free, count
};

// The error a failing file call leaves when the test names none: one the
// writer does not try again.
inline DWORD default_failure_error(Slot slot)
{
    switch (slot) {
    case Slot::CreateFileW: return ERROR_PATH_NOT_FOUND;
    case Slot::WriteFile: return ERROR_DISK_FULL;
    case Slot::MoveFileExW: return ERROR_NOT_SAME_DEVICE;
    default: return ERROR_NOT_SUPPORTED;
    }
}

struct MoveCall {
    std::wstring from;
    std::wstring to;
    DWORD flags;
};

// What the writer holds, by kind.
enum WriterKind { UNTRACKED, BLOCKS, C_BLOCKS, FILES };

// What the writer's hooks keep beyond the harness's counts and tallies.
struct SeamRecorder {
    slot_harness::SlotControl* control[static_cast<int>(Slot::count)] = {};
    DWORD paused_ms = 0;            // every pause asked for, added up
    // A failing write first puts half its bytes on disk, as a disk that
    // fills up would, and says it wrote none.
    bool failed_write_writes = false;
    // Frame files go nowhere: for runs of many frames.
    bool files_write = true;
    std::vector<std::wstring> created;  // names opened for writing
    std::vector<DWORD> dispositions;    // how each of them was opened
    std::vector<MoveCall> moves;
    std::vector<size_t> block_sizes;    // every heap block asked for

    int count(Slot slot) const { return control[static_cast<int>(slot)]->calls; }
    // Heap blocks of the export's memory, of the C heap (the codec
    // libraries' included), and file handles, still live.
    int live_blocks() const { return slot_harness::Harness<WriterPlatform>::live[BLOCKS]; }
    int live_c_blocks() const { return slot_harness::Harness<WriterPlatform>::live[C_BLOCKS]; }
    int live_files() const { return slot_harness::Harness<WriterPlatform>::live[FILES]; }
    // The nth call fails, with an error the writer does not try again.
    void fail(Slot slot, int nth) { fail_run(slot, nth, 1, 0); }
    // times calls from the nth on fail (-1: every one), with error (0: the
    // slot's default).
    void fail_run(Slot slot, int nth, int times, DWORD error)
    {
        control[static_cast<int>(slot)]->fail(nth, times, error != 0 ? error : default_failure_error(slot));
    }
    void reset_counts()
    {
        slot_harness::Harness<WriterPlatform>::reset_counts();
        paused_ms = 0;
        created.clear();
        dispositions.clear();
        moves.clear();
        block_sizes.clear();
    }
};

inline SeamRecorder seam;

namespace seam_layer {

using Harness = slot_harness::Harness<WriterPlatform>;

// What a frame file is when files_write is off.
inline const HANDLE FAKE_FILE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7EED));

inline bool succeeded(BOOL result) { return result != FALSE; }

#define WRITER_HOOK(slot, kind, change, fail, ok, fallible) \
    slot_harness::hook_slot<&WriterPlatform::slot, false>(#slot, kind, change, fail, ok, fallible)
#define WRITER_HOOK_CDECL(slot, kind, change, fail, ok, fallible) \
    slot_harness::hook_slot<&WriterPlatform::slot, true>(#slot, kind, change, fail, ok, fallible)

// Hooks every slot, in the order of Slot.
inline void install(WriterPlatform* platform)
{
    slot_harness::take_table(platform);
    Harness::reset_live();

    auto& create = WRITER_HOOK(CreateFileW, FILES, +1, INVALID_HANDLE_VALUE, slot_harness::handle_ok, true);
    create.before = [](LPCWSTR file, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
        if (access & GENERIC_WRITE) {
            seam.created.push_back(file);
            seam.dispositions.push_back(disposition);
        }
    };
    create.instead = [](LPCWSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE template_file) {
        if (!seam.files_write)
            return FAKE_FILE;
        return Harness::real.CreateFileW(file, access, share, security, disposition, flags, template_file);
    };

    auto& write = WRITER_HOOK(WriteFile, UNTRACKED, 0, BOOL(FALSE), nullptr, true);
    // The bytes put down move the file position; the failed call reports
    // none of them.
    write.on_failure = [](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
        const DWORD error = GetLastError();
        if (seam.failed_write_writes && file != FAKE_FILE)
            Harness::real.WriteFile(file, data, bytes / 2, written, overlapped);
        *written = 0;
        SetLastError(error);
        return BOOL(FALSE);
    };
    write.instead = [](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
        if (file == FAKE_FILE) {
            *written = bytes;
            return BOOL(TRUE);
        }
        return Harness::real.WriteFile(file, data, bytes, written, overlapped);
    };

    // A close that reports failure still closes, as the platform's does.
    auto& close = WRITER_HOOK(CloseHandle, FILES, -1, BOOL(FALSE), succeeded, true);
    close.instead = [](HANDLE object) { return object == FAKE_FILE ? BOOL(TRUE) : Harness::real.CloseHandle(object); };
    close.on_failure = [](HANDLE object) {
        const DWORD error = GetLastError();
        if (object == FAKE_FILE || Harness::real.CloseHandle(object))
            --Harness::live[FILES];
        SetLastError(error);
        return BOOL(FALSE);
    };

    auto& move = WRITER_HOOK(MoveFileExW, UNTRACKED, 0, BOOL(FALSE), nullptr, true);
    move.before = [](LPCWSTR from, LPCWSTR to, DWORD flags) { seam.moves.push_back({from, to, flags}); };
    move.instead = [](LPCWSTR from, LPCWSTR to, DWORD flags) {
        return seam.files_write ? Harness::real.MoveFileExW(from, to, flags) : BOOL(TRUE);
    };

    WRITER_HOOK(DeleteFileW, UNTRACKED, 0, BOOL(FALSE), nullptr, true);
    WRITER_HOOK(GetCurrentProcessId, UNTRACKED, 0, DWORD(0), nullptr, false);
    WRITER_HOOK(GetFullPathNameW, UNTRACKED, 0, DWORD(0), nullptr, true);
    WRITER_HOOK(GetFileAttributesW, UNTRACKED, 0, DWORD(INVALID_FILE_ATTRIBUTES), nullptr, true);
    auto& seek = WRITER_HOOK(SetFilePointerEx, UNTRACKED, 0, BOOL(FALSE), nullptr, true);
    seek.instead = [](HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
        return file == FAKE_FILE ? BOOL(TRUE) : Harness::real.SetFilePointerEx(file, distance, position, method);
    };
    // Pauses are counted, not waited for.
    WRITER_HOOK(Sleep, UNTRACKED, 0, 0, nullptr, false).instead = [](DWORD milliseconds) {
        seam.paused_ms += milliseconds;
    };

    auto& heap_alloc = WRITER_HOOK(HeapAlloc, BLOCKS, +1, LPVOID(nullptr), slot_harness::non_null<LPVOID>, true);
    heap_alloc.before = [](HANDLE, DWORD, SIZE_T bytes) { seam.block_sizes.push_back(bytes); };
    // A free that fails leaks by definition: not a fault to survive.
    WRITER_HOOK(HeapFree, BLOCKS, -1, BOOL(FALSE), succeeded, false);

    // The C heap: a failing call gives null, as the runtime's does when
    // memory is short; a failing realloc leaves the block as it was.
    WRITER_HOOK_CDECL(malloc, C_BLOCKS, +1, static_cast<void*>(nullptr), slot_harness::non_null<void*>, true);
    WRITER_HOOK_CDECL(calloc, C_BLOCKS, +1, static_cast<void*>(nullptr), slot_harness::non_null<void*>, true);
    WRITER_HOOK_CDECL(realloc, C_BLOCKS, 0, static_cast<void*>(nullptr), nullptr, true).delta =
        [](void* moved, void* block, size_t bytes) {
            if (block == nullptr)
                return moved != nullptr ? 1 : 0;
            return bytes == 0 && moved == nullptr ? -1 : 0;   // realloc(block, 0) frees it
        };
    WRITER_HOOK_CDECL(free, C_BLOCKS, -1, 0, nullptr, false).delta = [](int, void* block) { return block ? -1 : 0; };

    for (int i = 0; i < static_cast<int>(Slot::count); ++i)
        seam.control[i] = Harness::slots[i];
}

#undef WRITER_HOOK
#undef WRITER_HOOK_CDECL

}  // namespace seam_layer

// A fixture over the probe module with the recording layer in place. Every
// test ends with nothing live: no heap block of either heap, no file
// handle.
class ProbeTest : public ::testing::Test {
protected:
    PluginModule module{PROBE_PATH};
    OUTPUT_PLUGIN_TABLE* table = nullptr;
    WriterProbe* probe = nullptr;
    GetWriterLastStatusFn last_status_of_module = nullptr;

    // Why the module's last export stopped; REASON_OK after one that did not.
    const Status& last_status() const { return *last_status_of_module(); }

    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr) << PROBE_PATH;
        table = module.output_table();
        auto get = reinterpret_cast<GetWriterProbeFn>(
            reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetWriterProbe")));
        ASSERT_NE(get, nullptr);
        probe = get();
        last_status_of_module = reinterpret_cast<GetWriterLastStatusFn>(
            reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetWriterLastStatus")));
        ASSERT_NE(last_status_of_module, nullptr);
        seam = SeamRecorder();
        seam_layer::install(probe->platform);
        ASSERT_EQ(seam_layer::Harness::slots.size(), static_cast<size_t>(Slot::count)) << "a hook for every slot";
        seam.reset_counts();
    }

    void TearDown() override
    {
        if (probe == nullptr)
            return;
        seam_layer::Harness::restore();
        EXPECT_EQ(seam.live_blocks(), 0);
        EXPECT_EQ(seam.live_c_blocks(), 0);
        EXPECT_EQ(seam.live_files(), 0);
    }
};
