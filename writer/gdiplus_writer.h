// The writer's one door to GDI and GDI+: free functions over a table of the
// platform calls they make. The export loop uses only the functions; tests
// built into a probe module swap table slots to record calls or make one
// fail (keep the old pointer, count invocations, fail the Nth).
#pragma once

#include <windows.h>
#include <gdiplus.h>

// One slot per platform call, each with the platform's own signature and
// calling convention, so a replacement can forward to the saved original.
// Every GDI object and GDI+ session the writer owns is made and released
// through these slots, which lets a test count what is live.
struct WriterPlatform {
    // GDI
    HBITMAP (WINAPI* CreateDIBSection)(HDC dc, const BITMAPINFO* info, UINT usage,
                                       void** bits, HANDLE section, DWORD offset);
    BOOL (WINAPI* DeleteObject)(HGDIOBJ object);
    // GDI+ session
    Gdiplus::GpStatus (WINGDIPAPI* GdiplusStartup)(ULONG_PTR* token,
                                                   const Gdiplus::GdiplusStartupInput* input,
                                                   Gdiplus::GdiplusStartupOutput* output);
    VOID (WINGDIPAPI* GdiplusShutdown)(ULONG_PTR token);
    // GDI+ images
    Gdiplus::GpStatus (WINGDIPAPI* GdipCreateBitmapFromHBITMAP)(HBITMAP bitmap, HPALETTE palette,
                                                                Gdiplus::GpBitmap** image);
    Gdiplus::GpStatus (WINGDIPAPI* GdipDisposeImage)(Gdiplus::GpImage* image);
    Gdiplus::GpStatus (WINGDIPAPI* GdipGetImageEncodersSize)(UINT* count, UINT* bytes);
    Gdiplus::GpStatus (WINGDIPAPI* GdipGetImageEncoders)(UINT count, UINT bytes,
                                                         Gdiplus::ImageCodecInfo* encoders);
    Gdiplus::GpStatus (WINGDIPAPI* GdipSaveImageToFile)(Gdiplus::GpImage* image, const WCHAR* file,
                                                        const CLSID* encoder,
                                                        const Gdiplus::EncoderParameters* params);
    // KERNEL32, for the remains of a failed save
    BOOL (WINAPI* DeleteFileW)(LPCWSTR file);
    // KERNEL32, for the encoder list
    LPVOID (WINAPI* HeapAlloc)(HANDLE heap, DWORD flags, SIZE_T bytes);
    BOOL (WINAPI* HeapFree)(HANDLE heap, DWORD flags, LPVOID block);
};

// Starts as the real calls. Only tests ever write to it.
extern WriterPlatform writer_platform;

// A GDI+ session without a background thread; 0 when it cannot start.
ULONG_PTR gdiplus_start();
void gdiplus_stop(ULONG_PTR token);

// A 24-bit bottom-up section described by info; null on failure.
HBITMAP frame_section_create(const BITMAPINFO* info, void** bits);
void frame_section_delete(HBITMAP section);

// An image holding a copy of the section's pixels; null on failure.
Gdiplus::GpBitmap* image_from_section(HBITMAP section);
void image_dispose(Gdiplus::GpBitmap* image);

// The first installed encoder whose MIME type equals mime, with case.
bool find_encoder_by_mime(const WCHAR* mime, CLSID* encoder);
// The first installed encoder that writes the given image format.
bool find_encoder_by_format(const GUID& format, CLSID* encoder);

// Saves with the encoder's defaults when params is null.
bool image_save(Gdiplus::GpBitmap* image, const WCHAR* file, const CLSID& encoder,
                const Gdiplus::EncoderParameters* params);

// Removes what a failed save may have left under file.
void remove_partial_file(const WCHAR* file);
