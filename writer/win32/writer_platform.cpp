#include "writer/win32/writer_platform.h"

WriterPlatform writer_platform = {
    Gdiplus::GdiplusStartup,                            // GdiplusStartup
    Gdiplus::GdiplusShutdown,                           // GdiplusShutdown
    Gdiplus::DllExports::GdipCreateBitmapFromScan0,     // GdipCreateBitmapFromScan0
    Gdiplus::DllExports::GdipDisposeImage,              // GdipDisposeImage
    Gdiplus::DllExports::GdipGetImageEncodersSize,      // GdipGetImageEncodersSize
    Gdiplus::DllExports::GdipGetImageEncoders,          // GdipGetImageEncoders
    Gdiplus::DllExports::GdipSaveImageToStream,         // GdipSaveImageToStream
    ::CreateFileW,                                      // CreateFileW
    ::WriteFile,                                        // WriteFile
    ::CloseHandle,                                      // CloseHandle
    ::MoveFileExW,                                      // MoveFileExW
    ::DeleteFileW,                                      // DeleteFileW
    ::GetCurrentProcessId,                              // GetCurrentProcessId
    ::GetFullPathNameW,                                 // GetFullPathNameW
    ::GetFileAttributesW,                               // GetFileAttributesW
    ::SetFilePointerEx,                                 // SetFilePointerEx
    ::Sleep,                                            // Sleep
    ::HeapAlloc,                                        // HeapAlloc
    ::HeapFree,                                         // HeapFree

    Gdiplus::DllExports::GdipSetImagePalette,           // GdipSetImagePalette
};

void* export_buffer_alloc(size_t bytes)
{
    return writer_platform.HeapAlloc(GetProcessHeap(), 0, bytes);
}

void export_buffer_free(void* block)
{
    if (block != nullptr)
        writer_platform.HeapFree(GetProcessHeap(), 0, block);
}
