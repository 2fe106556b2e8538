/*
 * Loads a file into global memory, decodes it with GDI+ through a stream and creates the GDI
 * section for pixels, making these calls through the reader_platform table. The path is
 * file_read_all, stream_over, image_decode, then image_lock_pixels to reach the rows. A session
 * from gdiplus_start must be running for the image calls. Teardown goes backwards: unlock the
 * pixels and dispose of the image before its stream is released and the session stopped.
 */
#include "gdiplus_reader.h"

#include "memory_stream.h"

using namespace Gdiplus;

namespace {

// Gives stream creation the slot's signature and calling convention, so it can be replaced like a
// platform call.
IStream* WINAPI create_memory_stream(HGLOBAL memory, DWORD size)
{
    return memory_stream_create(memory, size);
}

// Release is a COM method and has no plain function address, so the slot needs this wrapper.
ULONG WINAPI release_stream(IStream* stream)
{
    return stream->Release();
}

// Larger files cannot be held in a 32-bit process next to their pixels.
constexpr LONGLONG MAX_FILE_BYTES = 0x7FFFFFFF;

}  // namespace

// Slots are filled by position, so the order must match the struct's fields. Swapping two of the
// same signature, such as the width and height getters, would still compile.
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
    create_memory_stream,                       // CreateMemoryStream
    release_stream,                             // StreamRelease
    GdiplusStartup,                             // GdiplusStartup
    GdiplusShutdown,                            // GdiplusShutdown
    DllExports::GdipCreateBitmapFromStream,     // GdipCreateBitmapFromStream
    DllExports::GdipDisposeImage,               // GdipDisposeImage
    DllExports::GdipGetImageWidth,              // GdipGetImageWidth
    DllExports::GdipGetImageHeight,             // GdipGetImageHeight
    DllExports::GdipGetImagePixelFormat,        // GdipGetImagePixelFormat
    DllExports::GdipBitmapLockBits,             // GdipBitmapLockBits
    DllExports::GdipBitmapUnlockBits,           // GdipBitmapUnlockBits
    ::CreateDIBSection,                         // CreateDIBSection
    ::GetObjectA,                               // GetObjectA
    ::DeleteObject,                             // DeleteObject
};

void* record_alloc(size_t bytes)
{
    return reader_platform.HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void record_free(void* record)
{
    // The block must go back to the heap record_alloc took it from, the process heap in both.
    reader_platform.HeapFree(GetProcessHeap(), 0, record);
}

HGLOBAL file_read_all(const char* file, DWORD* size)
{
    *size = 0;
    // Others may write, rename or delete the file while it is read.
    HANDLE handle = reader_platform.CreateFileA(file, GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileA reports failure with this value, not null. A directory ends here too, as opening
    // one needs a flag that is not passed.
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    HGLOBAL memory = nullptr;
    LARGE_INTEGER length = {};
    // The upper bound makes the cast to DWORD lossless. Excluding 0 matters below: with a total of
    // 0, done == total would hold even if the allocation had failed.
    if (reader_platform.GetFileSizeEx(handle, &length) && length.QuadPart > 0 &&
        length.QuadPart <= MAX_FILE_BYTES) {
        const DWORD total = static_cast<DWORD>(length.QuadPart);
        memory = reader_platform.GlobalAlloc(GMEM_MOVEABLE, total);
        // If the allocation or the lock fails, bytes is null, the loop is skipped and done stays
        // 0, which the final test treats as a failed read.
        BYTE* bytes = memory ? static_cast<BYTE*>(reader_platform.GlobalLock(memory)) : nullptr;
        DWORD done = 0;
        // ReadFile may deliver less than asked: for a total of 100, reads of 60 and 40 take two
        // rounds. Success with 0 bytes means end of file and must stop the loop, or it would spin
        // for ever.
        while (bytes && done < total) {
            DWORD got = 0;
            if (!reader_platform.ReadFile(handle, bytes + done, total - done, &got, nullptr) || got == 0)
                break;  // an error, or the file shrank under us
            done += got;
        }
        if (bytes)
            reader_platform.GlobalUnlock(memory);
        // Only a complete read is handed out. A file that grew meanwhile is cut at the size
        // measured first.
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
    // The memory is movable, so its handle is no address; the pointer holds until the matching
    // memory_unlock.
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

ULONG_PTR gdiplus_start()
{
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;  // the plug-in starts no thread
    GdiplusStartupOutput output;
    ULONG_PTR token = 0;
    // 0 marks failure, so only a nonzero result may be passed to gdiplus_stop.
    if (reader_platform.GdiplusStartup(&token, &input, &output) != Ok)
        return 0;
    return token;
}

void gdiplus_stop(ULONG_PTR token)
{
    reader_platform.GdiplusShutdown(token);
}

GpBitmap* image_decode(IStream* stream)
{
    GpBitmap* image = nullptr;
    // A non-null result belongs to the caller, who ends it with image_dispose.
    if (reader_platform.GdipCreateBitmapFromStream(stream, &image) != Ok)
        return nullptr;
    return image;
}

void image_dispose(GpBitmap* image)
{
    reader_platform.GdipDisposeImage(image);
}

bool image_size(GpBitmap* image, UINT* width, UINT* height)
{
    *width = *height = 0;
    // The height is not asked for when the width fails; it then keeps the 0 set above.
    return reader_platform.GdipGetImageWidth(image, width) == Ok &&
           reader_platform.GdipGetImageHeight(image, height) == Ok;
}

bool image_lock_pixels(GpBitmap* image, UINT width, UINT height, BitmapData* data, PixelLayout* layout)
{
    *data = BitmapData{};
    PixelFormat stored = 0;
    if (reader_platform.GdipGetImagePixelFormat(image, &stored) != Ok)
        return false;
    // The default covers pictures stored as 32bppARGB, which already match, and other formats such
    // as palette images, which GDI+ converts during the lock.
    PixelFormat wanted = PixelFormat32bppARGB;
    *layout = PIXELS_BGRA32;
    if (stored == PixelFormat24bppRGB) {
        wanted = stored;
        *layout = PIXELS_BGR24;
    } else if (stored == PixelFormat32bppRGB) {
        wanted = stored;
        *layout = PIXELS_BGRX32;
    }
    GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    if (reader_platform.GdipBitmapLockBits(image, &rect, ImageLockModeRead, wanted, data) != Ok)
        return false;
    // The layout reported to the caller describes wanted, so rows in another format would be
    // misread. The lock is undone here because a caller that gets false holds none.
    if (data->PixelFormat != wanted) {
        reader_platform.GdipBitmapUnlockBits(image, data);
        return false;
    }
    return true;
}

void image_unlock_pixels(GpBitmap* image, BitmapData* data)
{
    reader_platform.GdipBitmapUnlockBits(image, data);
}

HBITMAP pixel_section_create(int width, int height, void** bits)
{
    // Zeroing leaves biSizeImage at 0, which BI_RGB allows. At 32 bits a row needs no padding: a
    // width of 3 gives 12 bytes.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;   // positive: bottom-up rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    // No device context is needed, since DIB_RGB_COLORS takes no colours from a palette. GDI
    // allocates the pixels, and they go with the section when it is deleted.
    HBITMAP section = reader_platform.CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    // A section whose pixels cannot be reached is deleted at once, so non-null always comes with
    // valid bits.
    if (section && !*bits) {
        reader_platform.DeleteObject(section);
        return nullptr;
    }
    return section;
}

bool section_describe(HBITMAP section, BITMAP* out)
{
    // GetObjectA returns the number of bytes it stored, 0 on failure. For a DIB section, bmBits
    // then points at the pixels.
    return reader_platform.GetObjectA(section, sizeof *out, out) == static_cast<int>(sizeof *out);
}

void section_delete(HBITMAP section)
{
    reader_platform.DeleteObject(section);
}
