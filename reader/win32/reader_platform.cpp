#include "reader/win32/reader_platform.h"

#include "reader/colour/colour_memory.h"
#include "reader/win32/block_ledger.h"
#include "reader/win32/memory_stream.h"

using namespace Gdiplus;

// The C heap of the whole module, the codec libraries' included, reaches
// the table through the linker's --wrap: calls of malloc land here, and
// __real_malloc is the runtime's own.
extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* block, size_t bytes);
void __real_free(void* block);

// Each also tells the block ledger (block_ledger.h), which lists what the
// codec libraries allocate while a decode runs.
void* __wrap_malloc(size_t bytes)
{
    if (!block_ledger_reserve())
        return nullptr;
    void* block = reader_platform.malloc(bytes);
    block_ledger_allocated(block);
    return block;
}
void* __wrap_calloc(size_t count, size_t bytes)
{
    if (!block_ledger_reserve())
        return nullptr;
    void* block = reader_platform.calloc(count, bytes);
    block_ledger_allocated(block);
    return block;
}
void* __wrap_realloc(void* block, size_t bytes)
{
    if (!block_ledger_reserve())
        return nullptr;
    void* moved = reader_platform.realloc(block, bytes);
    // A failed realloc leaves the block as it was; realloc(block, 0) frees it.
    if (moved)
        block_ledger_moved(block, moved);
    else if (bytes == 0)
        block_ledger_released(block);
    return moved;
}
void __wrap_free(void* block)
{
    block_ledger_released(block);
    reader_platform.free(block);
}
}

namespace {

IStream* WINAPI create_memory_stream(HGLOBAL memory, DWORD size)
{
    return memory_stream_create(memory, size);
}

ULONG WINAPI release_stream(IStream* stream)
{
    return stream->Release();
}

GpStatus WINAPI call_notification_hook(NotificationHookProc hook, ULONG_PTR* token)
{
    return hook(token);
}

VOID WINAPI call_notification_unhook(NotificationUnhookProc unhook, ULONG_PTR token)
{
    unhook(token);
}

// Touches every page of a fresh buffer with one store before the file is
// read into it: the page faults are the same either way, but under Wine a
// ReadFile into pages not yet touched costs more than the stores and the
// read together (figures in docs/benchmark.md, "The reader").
void touch_pages(BYTE* bytes, DWORD size)
{
    if (!bytes)
        return;
    constexpr DWORD PAGE_BYTES = 4096;
    for (DWORD offset = 0; offset < size; offset += PAGE_BYTES)
        static_cast<volatile BYTE*>(bytes)[offset] = 0;
}

// Larger files cannot be held in a 32-bit process next to their pixels.
constexpr LONGLONG MAX_FILE_BYTES = 0x7FFFFFFF;

}  // namespace

ReaderPlatform reader_platform = {
    ::HeapAlloc,                                // HeapAlloc
    ::HeapFree,                                 // HeapFree
    ::CreateFileA,                              // CreateFileA
    ::GetFileSizeEx,                            // GetFileSizeEx
    ::ReadFile,                                 // ReadFile
    ::CloseHandle,                              // CloseHandle
    ::GlobalAlloc,                              // GlobalAlloc
    ::GlobalLock,                               // GlobalLock
    ::GlobalUnlock,                             // GlobalUnlock
    ::GlobalFree,                               // GlobalFree
    ::CreateFileMappingA,                       // CreateFileMappingA
    ::MapViewOfFile,                            // MapViewOfFile
    ::UnmapViewOfFile,                          // UnmapViewOfFile
    __real_malloc,                              // malloc
    __real_calloc,                              // calloc
    __real_realloc,                             // realloc
    __real_free,                                // free
    create_memory_stream,                       // CreateMemoryStream
    release_stream,                             // StreamRelease
    GdiplusStartup,                             // GdiplusStartup
    GdiplusShutdown,                            // GdiplusShutdown
    call_notification_hook,                     // NotificationHook
    call_notification_unhook,                   // NotificationUnhook
    DllExports::GdipCreateBitmapFromStream,     // GdipCreateBitmapFromStream
    DllExports::GdipDisposeImage,               // GdipDisposeImage
    DllExports::GdipGetImageWidth,              // GdipGetImageWidth
    DllExports::GdipGetImageHeight,             // GdipGetImageHeight
    DllExports::GdipGetImagePixelFormat,        // GdipGetImagePixelFormat
    DllExports::GdipBitmapLockBits,             // GdipBitmapLockBits
    DllExports::GdipBitmapUnlockBits,           // GdipBitmapUnlockBits
};

void* colour_alloc(size_t bytes)
{
    return reader_platform.malloc(bytes);
}

void colour_free(void* block)
{
    reader_platform.free(block);
}

void* record_alloc(size_t bytes)
{
    return reader_platform.HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void record_free(void* record)
{
    reader_platform.HeapFree(GetProcessHeap(), 0, record);
}

HGLOBAL file_read_all(const char* file, DWORD* size)
{
    *size = 0;
    // Others may write, rename or delete the file while it is read.
    HANDLE handle = reader_platform.CreateFileA(file, GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    HGLOBAL memory = nullptr;
    LARGE_INTEGER length = {};
    if (reader_platform.GetFileSizeEx(handle, &length) && length.QuadPart > 0 &&
        length.QuadPart <= MAX_FILE_BYTES) {
        const DWORD total = static_cast<DWORD>(length.QuadPart);
        memory = reader_platform.GlobalAlloc(GMEM_MOVEABLE, total);
        BYTE* bytes = memory ? static_cast<BYTE*>(reader_platform.GlobalLock(memory)) : nullptr;
        touch_pages(bytes, total);
        DWORD done = 0;
        while (bytes && done < total) {
            DWORD got = 0;
            if (!reader_platform.ReadFile(handle, bytes + done, total - done, &got, nullptr) || got == 0)
                break;  // an error, or the file shrank under us
            done += got;
        }
        if (bytes)
            reader_platform.GlobalUnlock(memory);
        if (done == total) {
            *size = total;
        } else if (memory) {
            reader_platform.GlobalFree(memory);
            memory = nullptr;
        }
    }
    reader_platform.CloseHandle(handle);
    return memory;
}

const BYTE* memory_lock(HGLOBAL memory)
{
    return static_cast<const BYTE*>(reader_platform.GlobalLock(memory));
}

void memory_unlock(HGLOBAL memory)
{
    reader_platform.GlobalUnlock(memory);
}

void memory_free(HGLOBAL memory)
{
    reader_platform.GlobalFree(memory);
}

IStream* stream_over(HGLOBAL memory, DWORD size)
{
    return reader_platform.CreateMemoryStream(memory, size);
}

void stream_release(IStream* stream)
{
    reader_platform.StreamRelease(stream);
}
