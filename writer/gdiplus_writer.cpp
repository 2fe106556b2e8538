#include "gdiplus_writer.h"

#include <wchar.h>

using namespace Gdiplus;

WriterPlatform writer_platform = {
    ::CreateDIBSection,                         // CreateDIBSection
    ::DeleteObject,                             // DeleteObject
    GdiplusStartup,                             // GdiplusStartup
    GdiplusShutdown,                            // GdiplusShutdown
    DllExports::GdipCreateBitmapFromHBITMAP,    // GdipCreateBitmapFromHBITMAP
    DllExports::GdipDisposeImage,               // GdipDisposeImage
    DllExports::GdipGetImageEncodersSize,       // GdipGetImageEncodersSize
    DllExports::GdipGetImageEncoders,           // GdipGetImageEncoders
    DllExports::GdipSaveImageToFile,            // GdipSaveImageToFile
    ::DeleteFileW,                              // DeleteFileW
    ::HeapAlloc,                                // HeapAlloc
    ::HeapFree,                                 // HeapFree
};

ULONG_PTR gdiplus_start()
{
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;  // the plug-in starts no thread
    GdiplusStartupOutput output;
    ULONG_PTR token = 0;
    if (writer_platform.GdiplusStartup(&token, &input, &output) != Ok)
        return 0;
    return token;
}

void gdiplus_stop(ULONG_PTR token)
{
    writer_platform.GdiplusShutdown(token);
}

HBITMAP frame_section_create(const BITMAPINFO* info, void** bits)
{
    *bits = nullptr;
    HBITMAP section = writer_platform.CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, nullptr, 0);
    if (section != nullptr && *bits == nullptr) {
        writer_platform.DeleteObject(section);
        return nullptr;
    }
    return section;
}

void frame_section_delete(HBITMAP section)
{
    writer_platform.DeleteObject(section);
}

GpBitmap* image_from_section(HBITMAP section)
{
    GpBitmap* image = nullptr;
    if (writer_platform.GdipCreateBitmapFromHBITMAP(section, nullptr, &image) != Ok)
        return nullptr;
    return image;
}

void image_dispose(GpBitmap* image)
{
    writer_platform.GdipDisposeImage(image);
}

namespace {

// Walks the installed encoders in the platform's order until match says
// stop; the list lives only for the walk.
template <typename Match>
bool find_encoder(Match match, CLSID* encoder)
{
    UINT count = 0;
    UINT bytes = 0;
    if (writer_platform.GdipGetImageEncodersSize(&count, &bytes) != Ok || count == 0 ||
        bytes < count * sizeof(ImageCodecInfo))
        return false;
    HANDLE heap = GetProcessHeap();
    ImageCodecInfo* list = static_cast<ImageCodecInfo*>(writer_platform.HeapAlloc(heap, 0, bytes));
    if (list == nullptr)
        return false;
    bool found = false;
    if (writer_platform.GdipGetImageEncoders(count, bytes, list) == Ok) {
        for (UINT i = 0; i < count; ++i) {
            if (match(list[i])) {
                *encoder = list[i].Clsid;
                found = true;
                break;
            }
        }
    }
    writer_platform.HeapFree(heap, 0, list);
    return found;
}

}  // namespace

bool find_encoder_by_mime(const WCHAR* mime, CLSID* encoder)
{
    return find_encoder([mime](const ImageCodecInfo& codec) {
        return codec.MimeType != nullptr && wcscmp(codec.MimeType, mime) == 0;
    }, encoder);
}

bool find_encoder_by_format(const GUID& format, CLSID* encoder)
{
    return find_encoder([&format](const ImageCodecInfo& codec) {
        return IsEqualGUID(codec.FormatID, format) != 0;
    }, encoder);
}

bool image_save(GpBitmap* image, const WCHAR* file, const CLSID& encoder,
                const EncoderParameters* params)
{
    return writer_platform.GdipSaveImageToFile(image, file, &encoder, params) == Ok;
}

void remove_partial_file(const WCHAR* file)
{
    writer_platform.DeleteFileW(file);
}
