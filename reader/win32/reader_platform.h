// The reader's one door to the platform: the heap, file reading, the
// pagefile-backed pixel mappings, the memory stream, GDI+, all as a table of
// the calls the reader makes. Every call that acquires or releases
// something or can fail goes through it, the codec libraries' C heap
// included (the module is linked with --wrap for malloc, calloc, realloc
// and free); only GetProcessHeap and the Interlocked counters of the
// stream's references are used directly, and the processor's features come
// from cpuid (common/cpu_features.h). A test-only
// module hands the table to tests, which swap slots to count calls or make
// the Nth invocation of any one of them fail.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <stddef.h>

// One slot per platform call, each with the platform's own signature and
// calling convention, so a replacement can forward to the saved original.
// Everything the reader acquires is acquired and released through a slot.
struct ReaderPlatform {
    // KERNEL32: records, the file's bytes, the pixels' mappings and views
    LPVOID (WINAPI* HeapAlloc)(HANDLE heap, DWORD flags, SIZE_T bytes);
    BOOL (WINAPI* HeapFree)(HANDLE heap, DWORD flags, LPVOID block);
    HANDLE (WINAPI* CreateFileA)(LPCSTR file, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templ);
    BOOL (WINAPI* GetFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
    BOOL (WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL (WINAPI* CloseHandle)(HANDLE object);
    HGLOBAL (WINAPI* GlobalAlloc)(UINT flags, SIZE_T bytes);
    LPVOID (WINAPI* GlobalLock)(HGLOBAL memory);
    BOOL (WINAPI* GlobalUnlock)(HGLOBAL memory);
    HGLOBAL (WINAPI* GlobalFree)(HGLOBAL memory);
    HANDLE (WINAPI* CreateFileMappingA)(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                        DWORD size_high, DWORD size_low, LPCSTR name);
    LPVOID (WINAPI* MapViewOfFile)(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                                   SIZE_T bytes);
    BOOL (WINAPI* UnmapViewOfFile)(LPCVOID view);
    // The C runtime's heap, which the codec libraries use
    void* (__cdecl* malloc)(size_t bytes);
    void* (__cdecl* calloc)(size_t count, size_t bytes);
    void* (__cdecl* realloc)(void* block, size_t bytes);
    void (__cdecl* free)(void* block);
    // The stream over the file's bytes (memory_stream.h) and its release
    IStream* (WINAPI* CreateMemoryStream)(HGLOBAL memory, DWORD size);
    ULONG (WINAPI* StreamRelease)(IStream* stream);
    // GDI+ session, with the notification hook a session without its
    // background thread must call (the procedures come from GdiplusStartup)
    Gdiplus::GpStatus (WINGDIPAPI* GdiplusStartup)(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                                                   Gdiplus::GdiplusStartupOutput* output);
    VOID (WINGDIPAPI* GdiplusShutdown)(ULONG_PTR token);
    Gdiplus::GpStatus (WINAPI* NotificationHook)(Gdiplus::NotificationHookProc hook, ULONG_PTR* token);
    VOID (WINAPI* NotificationUnhook)(Gdiplus::NotificationUnhookProc unhook, ULONG_PTR token);
    // GDI+ images
    Gdiplus::GpStatus (WINGDIPAPI* GdipCreateBitmapFromStream)(IStream* stream, Gdiplus::GpBitmap** image);
    Gdiplus::GpStatus (WINGDIPAPI* GdipDisposeImage)(Gdiplus::GpImage* image);
    Gdiplus::GpStatus (WINGDIPAPI* GdipGetImageWidth)(Gdiplus::GpImage* image, UINT* width);
    Gdiplus::GpStatus (WINGDIPAPI* GdipGetImageHeight)(Gdiplus::GpImage* image, UINT* height);
    Gdiplus::GpStatus (WINGDIPAPI* GdipGetImagePixelFormat)(Gdiplus::GpImage* image, Gdiplus::PixelFormat* format);
    Gdiplus::GpStatus (WINGDIPAPI* GdipBitmapLockBits)(Gdiplus::GpBitmap* image, const Gdiplus::GpRect* rect,
                                                       UINT flags, Gdiplus::PixelFormat format,
                                                       Gdiplus::BitmapData* data);
    Gdiplus::GpStatus (WINGDIPAPI* GdipBitmapUnlockBits)(Gdiplus::GpBitmap* image, Gdiplus::BitmapData* data);
};

// Starts as the real calls. Only tests ever write to it.
extern ReaderPlatform reader_platform;

// Zeroed heap memory for a record or a stream; null on failure.
void* record_alloc(size_t bytes);
void record_free(void* record);

// The whole file in movable global memory, read through a handle that is
// closed again before this returns and that lets others write, rename and
// delete the file meanwhile. Null for a missing, unreadable, empty or
// oversized file and for a directory.
HGLOBAL file_read_all(const char* file, DWORD* size);
// Looks at bytes of memory that are not yet owned by a stream.
const BYTE* memory_lock(HGLOBAL memory);
void memory_unlock(HGLOBAL memory);
void memory_free(HGLOBAL memory);

// A read-only stream over exactly size bytes of memory, which it and its
// clones own; the last release frees it. Null on failure; memory is then
// still the caller's.
IStream* stream_over(HGLOBAL memory, DWORD size);
void stream_release(IStream* stream);
