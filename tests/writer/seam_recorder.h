// Loads the test-only writer module and puts a recording layer over every
// slot of its platform call table, and over the notification hook and
// unhook that GDI+'s startup hands back: calls are counted; live GDI+
// sessions, hooks, images, heap blocks and file handles are tracked; any
// of them can fail from its Nth call on, once, a number of times or for
// ever, with an error of the test's choosing; every file made and every
// move is kept; pauses are added up instead of slept.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_module.h"
#include "writer_probe.h"

enum class Slot {
    GdiplusStartup, GdiplusShutdown, GdipCreateBitmapFromScan0, GdipDisposeImage,
    GdipGetImageEncodersSize, GdipGetImageEncoders, GdipSaveImageToStream,
    CreateFileW, WriteFile, CloseHandle, MoveFileExW, DeleteFileW,
    GetCurrentProcessId, GetFullPathNameW, GetFileAttributesW, SetFilePointerEx, Sleep,
    HeapAlloc, HeapFree, GdipSetImagePalette, NotificationHook, NotificationUnhook, count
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
    int live_sessions = 0;
    int live_hooks = 0;
    // GDI+'s own hook and unhook, behind the recording ones.
    Gdiplus::NotificationHookProc real_hook = nullptr;
    Gdiplus::NotificationUnhookProc real_unhook = nullptr;
    ULONG_PTR real_hook_token = 0;
    int live_images = 0;
    int live_blocks = 0;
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

using namespace Gdiplus;

// The token the recording hook hands out: not GDI+'s (Wine's is 0), so a
// writer that unhooks with any other value is caught.
inline const ULONG_PTR HOOK_TOKEN = 0x600D;

inline GpStatus WINGDIPAPI hook(ULONG_PTR* token)
{
    if (seam.fails(Slot::NotificationHook))
        return GenericError;
    EXPECT_EQ(seam.live_sessions, 1) << "hooked inside a session";
    const GpStatus status = seam.real_hook(&seam.real_hook_token);
    if (status == Ok) {
        ++seam.live_hooks;
        *token = HOOK_TOKEN;
    }
    return status;
}

inline VOID WINGDIPAPI unhook(ULONG_PTR token)
{
    ++seam.calls[static_cast<int>(Slot::NotificationUnhook)];
    EXPECT_EQ(token, HOOK_TOKEN) << "the token the hook gave";
    EXPECT_EQ(seam.live_hooks, 1);
    seam.real_unhook(seam.real_hook_token);
    --seam.live_hooks;
}

inline GpStatus WINGDIPAPI startup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                   GdiplusStartupOutput* output)
{
    if (seam.fails(Slot::GdiplusStartup))
        return GenericError;
    // The plug-in must never ask GDI+ for its background thread.
    EXPECT_TRUE(input->SuppressBackgroundThread);
    const GpStatus status = seam.real.GdiplusStartup(token, input, output);
    if (status == Ok) {
        ++seam.live_sessions;
        // Without its thread GDI+ hands back the hook and unhook to call.
        EXPECT_NE(output->NotificationHook, nullptr);
        EXPECT_NE(output->NotificationUnhook, nullptr);
        seam.real_hook = output->NotificationHook;
        seam.real_unhook = output->NotificationUnhook;
        output->NotificationHook = hook;
        output->NotificationUnhook = unhook;
    }
    return status;
}

inline VOID WINGDIPAPI shutdown(ULONG_PTR token)
{
    ++seam.calls[static_cast<int>(Slot::GdiplusShutdown)];
    EXPECT_EQ(seam.live_hooks, 0) << "unhooked before the shutdown";
    seam.real.GdiplusShutdown(token);
    --seam.live_sessions;
}

inline GpStatus WINGDIPAPI bitmap_from_scan0(INT width, INT height, INT stride, PixelFormat format,
                                             BYTE* pixels, GpBitmap** image)
{
    if (seam.fails(Slot::GdipCreateBitmapFromScan0))
        return OutOfMemory;
    const GpStatus status = seam.real.GdipCreateBitmapFromScan0(width, height, stride, format, pixels, image);
    if (status == Ok)
        ++seam.live_images;
    return status;
}

inline GpStatus WINGDIPAPI dispose_image(GpImage* image)
{
    if (seam.fails(Slot::GdipDisposeImage))
        return InvalidParameter;
    const GpStatus status = seam.real.GdipDisposeImage(image);
    if (status == Ok)
        --seam.live_images;
    return status;
}

inline GpStatus WINGDIPAPI encoders_size(UINT* count, UINT* bytes)
{
    if (seam.fails(Slot::GdipGetImageEncodersSize))
        return GenericError;
    return seam.real.GdipGetImageEncodersSize(count, bytes);
}

inline GpStatus WINGDIPAPI encoders(UINT count, UINT bytes, ImageCodecInfo* list)
{
    if (seam.fails(Slot::GdipGetImageEncoders))
        return GenericError;
    return seam.real.GdipGetImageEncoders(count, bytes, list);
}

inline GpStatus WINGDIPAPI save_to_stream(GpImage* image, IStream* stream, const CLSID* encoder,
                                          const EncoderParameters* params)
{
    if (seam.fails(Slot::GdipSaveImageToStream))
        return Win32Error;
    EXPECT_EQ(seam.live_hooks, 1) << "every frame is encoded while hooked";
    return seam.real.GdipSaveImageToStream(image, stream, encoder, params);
}

inline GpStatus WINGDIPAPI set_palette(GpImage* image, const ColorPalette* palette)
{
    if (seam.fails(Slot::GdipSetImagePalette))
        return OutOfMemory;
    return seam.real.GdipSetImagePalette(image, palette);
}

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

}  // namespace seam_layer

// A fixture over the probe module with the recording layer in place. Every
// test ends with nothing live: no GDI+ session, hook or image, no heap
// block, no file handle.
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
        layer.GdiplusStartup = seam_layer::startup;
        layer.GdiplusShutdown = seam_layer::shutdown;
        layer.GdipCreateBitmapFromScan0 = seam_layer::bitmap_from_scan0;
        layer.GdipDisposeImage = seam_layer::dispose_image;
        layer.GdipGetImageEncodersSize = seam_layer::encoders_size;
        layer.GdipGetImageEncoders = seam_layer::encoders;
        layer.GdipSaveImageToStream = seam_layer::save_to_stream;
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
        layer.GdipSetImagePalette = seam_layer::set_palette;
    }

    void TearDown() override
    {
        if (probe == nullptr)
            return;
        *probe->platform = seam.real;
        EXPECT_EQ(seam.live_sessions, 0);
        EXPECT_EQ(seam.live_hooks, 0);
        EXPECT_EQ(seam.live_images, 0);
        EXPECT_EQ(seam.live_blocks, 0);
        EXPECT_EQ(seam.live_files, 0);
    }
};
