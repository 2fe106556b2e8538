// The reader's one door to the platform: file reading, the memory stream,
// GDI+ and GDI sections, as free functions over a table of the calls they
// make. The handle code uses only the functions; a test-only module hands
// the table to tests, which swap slots to count calls or make the Nth
// invocation of any one of them fail.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "pixel_turn.h"

// One slot per platform call, each with the platform's own signature and
// calling convention, so a replacement can forward to the saved original.
// Everything the reader acquires is acquired and released through a slot.
struct ReaderPlatform {
    // KERNEL32: the record and the file's bytes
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
    // The stream over those bytes (memory_stream.h) and its release
    IStream* (WINAPI* CreateMemoryStream)(HGLOBAL memory, DWORD size);
    ULONG (WINAPI* StreamRelease)(IStream* stream);
    // GDI+ session
    Gdiplus::GpStatus (WINGDIPAPI* GdiplusStartup)(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                                                   Gdiplus::GdiplusStartupOutput* output);
    VOID (WINGDIPAPI* GdiplusShutdown)(ULONG_PTR token);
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
    // GDI
    HBITMAP (WINAPI* CreateDIBSection)(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                       DWORD offset);
    int (WINAPI* GetObjectA)(HANDLE object, int bytes, LPVOID out);
    BOOL (WINAPI* DeleteObject)(HGDIOBJ object);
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

// A GDI+ session without a background thread; 0 when it cannot start.
ULONG_PTR gdiplus_start();
void gdiplus_stop(ULONG_PTR token);

// The image the decoder presents after reading the stream (the first frame
// or page); null when it cannot. The stream must outlive the image.
Gdiplus::GpBitmap* image_decode(IStream* stream);
void image_dispose(Gdiplus::GpBitmap* image);
bool image_size(Gdiplus::GpBitmap* image, UINT* width, UINT* height);
// The whole image's rows for reading: data->Scan0 is the top row,
// data->Stride the step to the next (it may be negative). 24-bit and 32-bit
// pictures come in the decoder's own layout, so no converted copy is made;
// any other as 32-bit straight alpha. Readable until image_unlock_pixels.
bool image_lock_pixels(Gdiplus::GpBitmap* image, UINT width, UINT height, Gdiplus::BitmapData* data,
                       PixelLayout* layout);
void image_unlock_pixels(Gdiplus::GpBitmap* image, Gdiplus::BitmapData* data);

// A 32-bit BI_RGB bottom-up section; null on failure.
HBITMAP pixel_section_create(int width, int height, void** bits);
// What GDI reports for the section; false unless it filled a whole BITMAP.
bool section_describe(HBITMAP section, BITMAP* out);
void section_delete(HBITMAP section);
