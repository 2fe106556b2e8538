// Loads the test-only writer module and puts a recording layer over every
// slot of its platform call table: calls are counted; live heap blocks (the
// export's and the C heap's) and file handles are tracked; any of them can
// fail from its Nth call on, once, a number of times or for ever, with an
// error of the test's choosing; every file made and every move is kept;
// pauses are added up instead of slept.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_module.h"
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

struct SeamRecorder {
    WriterPlatform real;
    int calls[static_cast<int>(Slot::count)] = {};
    int fail_at[static_cast<int>(Slot::count)] = {};    // 1-based; 0 never
    int fail_times[static_cast<int>(Slot::count)] = {}; // calls failing from fail_at on; -1 for ever
    DWORD fail_error[static_cast<int>(Slot::count)] = {};
    DWORD paused_ms = 0;            // every pause asked for, added up
    int live_blocks = 0;
    int live_c_blocks = 0;          // the C heap's, the codec libraries' included
    int live_files = 0;
    // A failing write first puts half its bytes on disk, as a disk that
    // fills up would, and says it wrote none.
    bool failed_write_writes = false;
    // Frame files go nowhere: for runs of many frames.
    bool files_write = true;
    std::vector<std::wstring> created;  // names opened for writing
    std::vector<DWORD> dispositions;    // how each of them was opened
    std::vector<MoveCall> moves;
    std::vector<size_t> block_sizes;    // every heap block asked for

    // Counts the call; true, with the last error set, when this one is to
    // fail.
    bool fails(Slot slot)
    {
        const int i = static_cast<int>(slot);
        const int n = ++calls[i];
        if (fail_at[i] == 0 || n < fail_at[i] || (fail_times[i] >= 0 && n >= fail_at[i] + fail_times[i]))
            return false;
        SetLastError(fail_error[i] != 0 ? fail_error[i] : default_failure_error(slot));
        return true;
    }
    int count(Slot slot) const { return calls[static_cast<int>(slot)]; }
    // The nth call fails, with an error the writer does not try again.
    void fail(Slot slot, int nth) { fail_run(slot, nth, 1, 0); }
    // times calls from the nth on fail (-1: every one), with error.
    void fail_run(Slot slot, int nth, int times, DWORD error)
    {
        const int i = static_cast<int>(slot);
        fail_at[i] = nth;
        fail_times[i] = times;
        fail_error[i] = error;
    }
    void reset_counts()
    {
        for (int& c : calls)
            c = 0;
        for (int& f : fail_at)
            f = 0;
        paused_ms = 0;
        created.clear();
        dispositions.clear();
        moves.clear();
        block_sizes.clear();
    }
};

inline SeamRecorder seam;

namespace seam_layer {

// What a frame file is when files_write is off.
inline const HANDLE FAKE_FILE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7EED));

inline HANDLE WINAPI create_file(LPCWSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE template_file)
{
    if (access & GENERIC_WRITE) {
        seam.created.push_back(file);
        seam.dispositions.push_back(disposition);
    }
    if (seam.fails(Slot::CreateFileW))
        return INVALID_HANDLE_VALUE;
    if (!seam.files_write) {
        ++seam.live_files;
        return FAKE_FILE;
    }
    HANDLE made = seam.real.CreateFileW(file, access, share, security, disposition, flags, template_file);
    if (made != INVALID_HANDLE_VALUE)
        ++seam.live_files;
    return made;
}

inline BOOL WINAPI write_file(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (seam.fails(Slot::WriteFile)) {
        // The bytes put down move the file position; the failed call
        // reports none of them.
        const DWORD error = GetLastError();
        if (seam.failed_write_writes && file != FAKE_FILE)
            seam.real.WriteFile(file, data, bytes / 2, written, overlapped);
        *written = 0;
        SetLastError(error);
        return FALSE;
    }
    if (file == FAKE_FILE) {
        *written = bytes;
        return TRUE;
    }
    return seam.real.WriteFile(file, data, bytes, written, overlapped);
}

// A close that reports failure still closes, as the platform's does.
inline BOOL WINAPI close_handle(HANDLE object)
{
    const bool failing = seam.fails(Slot::CloseHandle);
    if (object == FAKE_FILE || seam.real.CloseHandle(object))
        --seam.live_files;
    return failing ? FALSE : TRUE;
}

inline BOOL WINAPI move_file(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    seam.moves.push_back({from, to, flags});
    if (seam.fails(Slot::MoveFileExW))
        return FALSE;
    if (!seam.files_write)
        return TRUE;
    return seam.real.MoveFileExW(from, to, flags);
}

inline BOOL WINAPI delete_file(LPCWSTR file)
{
    if (seam.fails(Slot::DeleteFileW))
        return FALSE;
    return seam.real.DeleteFileW(file);
}

inline DWORD WINAPI process_id()
{
    ++seam.calls[static_cast<int>(Slot::GetCurrentProcessId)];
    return seam.real.GetCurrentProcessId();
}

inline DWORD WINAPI full_path(LPCWSTR file, DWORD size, LPWSTR full, LPWSTR* name_part)
{
    if (seam.fails(Slot::GetFullPathNameW))
        return 0;
    return seam.real.GetFullPathNameW(file, size, full, name_part);
}

inline DWORD WINAPI file_attributes(LPCWSTR file)
{
    if (seam.fails(Slot::GetFileAttributesW))
        return INVALID_FILE_ATTRIBUTES;
    return seam.real.GetFileAttributesW(file);
}

inline BOOL WINAPI seek(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    if (seam.fails(Slot::SetFilePointerEx))
        return FALSE;
    if (file == FAKE_FILE)
        return TRUE;
    return seam.real.SetFilePointerEx(file, distance, position, method);
}

// Pauses are counted, not waited for.
inline VOID WINAPI pause(DWORD milliseconds)
{
    ++seam.calls[static_cast<int>(Slot::Sleep)];
    seam.paused_ms += milliseconds;
}

inline LPVOID WINAPI heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    seam.block_sizes.push_back(bytes);
    if (seam.fails(Slot::HeapAlloc))
        return nullptr;
    LPVOID block = seam.real.HeapAlloc(heap, flags, bytes);
    if (block != nullptr)
        ++seam.live_blocks;
    return block;
}

inline BOOL WINAPI heap_free(HANDLE heap, DWORD flags, LPVOID block)
{
    if (seam.fails(Slot::HeapFree))
        return FALSE;
    const BOOL freed = seam.real.HeapFree(heap, flags, block);
    if (freed)
        --seam.live_blocks;
    return freed;
}

// The C heap: a failing call gives null, as the runtime's does when memory
// is short.
inline void* __cdecl c_malloc(size_t bytes)
{
    if (seam.fails(Slot::malloc))
        return nullptr;
    void* block = seam.real.malloc(bytes);
    if (block != nullptr)
        ++seam.live_c_blocks;
    return block;
}

inline void* __cdecl c_calloc(size_t count, size_t bytes)
{
    if (seam.fails(Slot::calloc))
        return nullptr;
    void* block = seam.real.calloc(count, bytes);
    if (block != nullptr)
        ++seam.live_c_blocks;
    return block;
}

// A failing realloc leaves the block as it was.
inline void* __cdecl c_realloc(void* block, size_t bytes)
{
    if (seam.fails(Slot::realloc))
        return nullptr;
    void* moved = seam.real.realloc(block, bytes);
    if (block == nullptr && moved != nullptr)
        ++seam.live_c_blocks;
    if (block != nullptr && bytes == 0 && moved == nullptr)
        --seam.live_c_blocks;
    return moved;
}

inline void __cdecl c_free(void* block)
{
    ++seam.calls[static_cast<int>(Slot::free)];
    if (block != nullptr)
        --seam.live_c_blocks;
    seam.real.free(block);
}

}  // namespace seam_layer

// A fixture over the probe module with the recording layer in place. Every
// test ends with nothing live: no heap block of either heap, no file
// handle.
class ProbeTest : public ::testing::Test {
protected:
    PluginModule module{PROBE_PATH};
    OUTPUT_PLUGIN_TABLE* table = nullptr;
    WriterProbe* probe = nullptr;

    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr) << PROBE_PATH;
        table = module.output_table();
        auto get = reinterpret_cast<GetWriterProbeFn>(
            reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetWriterProbe")));
        ASSERT_NE(get, nullptr);
        probe = get();
        seam = SeamRecorder();
        seam.real = *probe->platform;
        WriterPlatform& layer = *probe->platform;
        layer.CreateFileW = seam_layer::create_file;
        layer.WriteFile = seam_layer::write_file;
        layer.CloseHandle = seam_layer::close_handle;
        layer.MoveFileExW = seam_layer::move_file;
        layer.DeleteFileW = seam_layer::delete_file;
        layer.GetCurrentProcessId = seam_layer::process_id;
        layer.GetFullPathNameW = seam_layer::full_path;
        layer.GetFileAttributesW = seam_layer::file_attributes;
        layer.SetFilePointerEx = seam_layer::seek;
        layer.Sleep = seam_layer::pause;
        layer.HeapAlloc = seam_layer::heap_alloc;
        layer.HeapFree = seam_layer::heap_free;
        layer.malloc = seam_layer::c_malloc;
        layer.calloc = seam_layer::c_calloc;
        layer.realloc = seam_layer::c_realloc;
        layer.free = seam_layer::c_free;
    }

    void TearDown() override
    {
        if (probe == nullptr)
            return;
        *probe->platform = seam.real;
        EXPECT_EQ(seam.live_blocks, 0);
        EXPECT_EQ(seam.live_c_blocks, 0);
        EXPECT_EQ(seam.live_files, 0);
    }
};
