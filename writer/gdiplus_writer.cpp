/*
 * Turns host frames into image files in memory through a GDI+ encoder looked up by format GUID.
 * Opening fixes the row layout and allocates one pixel buffer and one stream, and each encode
 * refills both. A frame is flipped or palette-mapped into the buffer, wrapped as a bitmap and
 * saved to the stream, whose locked memory is handed to the caller. That lock is the state shared
 * between calls: it lasts until the next encode or the close.
 */
#include "gdiplus_writer.h"

#include <string.h>

#include "gif_palette.h"
#include "writer_platform.h"

using namespace Gdiplus;

namespace {

// Walks the installed encoders in the platform's order; the list lives
// only for the walk.
bool find_encoder_by_format(const GUID& format, CLSID* encoder)
{
    UINT count = 0;
    UINT bytes = 0;
    // The byte size can exceed count structures, because the strings they point to sit in the same
    // block.
    if (writer_platform.GdipGetImageEncodersSize(&count, &bytes) != Ok || count == 0 ||
        bytes < count * sizeof(ImageCodecInfo))
        return false;
    ImageCodecInfo* list = static_cast<ImageCodecInfo*>(export_buffer_alloc(bytes));
    if (list == nullptr)
        return false;
    bool found = false;
    if (writer_platform.GdipGetImageEncoders(count, bytes, list) == Ok) {
        for (UINT i = 0; i < count && !found; ++i) {
            if (IsEqualGUID(list[i].FormatID, format)) {
                *encoder = list[i].Clsid;
                found = true;
            }
        }
    }
    export_buffer_free(list);
    return found;
}

// GDI+ reads the pixels top-down with a positive stride, which every
// implementation takes the same way.
void copy_top_down(const uint8_t* rows, const GdiplusEncoder* e)
{
    const size_t row_bytes = static_cast<size_t>(e->stride);
    // With height 3, output row 0 comes from host row 2 and output row 2 from host row 0.
    for (int32_t y = 0; y < e->height; ++y)
        memcpy(e->pixels + static_cast<size_t>(y) * row_bytes,
               rows + static_cast<size_t>(e->height - 1 - y) * row_bytes, row_bytes);
}

bool set_palette(GpBitmap* image)
{
    // ColorPalette declares a single entry, so this struct repeats its layout with room for the
    // whole table.
    struct {
        UINT flags;
        UINT count;
        uint32_t entries[GIF_PALETTE_SIZE];  // ARGB
    } palette = {0, GIF_PALETTE_SIZE, {}};
    gif_palette_colours(palette.entries);
    return DllExports::GdipSetImagePalette(image, reinterpret_cast<ColorPalette*>(&palette)) == Ok;
}

void unlock_bytes(GdiplusEncoder* e)
{
    if (e->locked != nullptr) {
        GlobalUnlock(e->locked);
        e->locked = nullptr;
    }
}

}  // namespace

bool gdiplus_encoder_open(GdiplusEncoder* e, int32_t width, int32_t height, const GUID& format)
{
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;  // the plug-in starts no thread
    GdiplusStartupOutput output;
    if (writer_platform.GdiplusStartup(&e->token, &input, &output) != Ok) {
        // A zero token tells the close that there is no GDI+ session to shut down.
        e->token = 0;
        return false;
    }
    if (!find_encoder_by_format(format, &e->encoder))
        return false;
    e->indexed = IsEqualGUID(format, ImageFormatGIF) != 0;
    e->width = width;
    e->height = height;
    const uint64_t row = e->indexed ? static_cast<uint64_t>(width) : static_cast<uint64_t>(width) * 3;
    // Rounds up to a multiple of 4: width 5 gives 15 bytes and a stride of 16 in 24-bit, or 5 and
    // 8 when indexed.
    const uint64_t stride = (row + 3) & ~static_cast<uint64_t>(3);
    if (stride * static_cast<uint64_t>(height) > INT32_MAX)
        return false;
    e->stride = static_cast<int32_t>(stride);
    e->pixels = static_cast<uint8_t*>(export_buffer_alloc(static_cast<size_t>(stride) * static_cast<size_t>(height)));
    if (e->pixels == nullptr)
        return false;
    // TRUE makes the stream own its memory, which goes with the last Release.
    return writer_platform.CreateStreamOnHGlobal(nullptr, TRUE, &e->stream) == S_OK && e->stream != nullptr;
}

bool gdiplus_encode(GdiplusEncoder* e, const uint8_t* rows, const uint8_t** data, size_t* size)
{
    // The stream must be free to resize its block, so the previous frame's lock goes first.
    unlock_bytes(e);
    if (e->indexed)
        gif_palette_map(rows, e->width, e->height, e->pixels, static_cast<size_t>(e->stride));
    else
        copy_top_down(rows, e);
    GpBitmap* image = nullptr;
    const PixelFormat format = e->indexed ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
    // The bitmap uses e->pixels in place, so the buffer has to outlive the image.
    if (writer_platform.GdipCreateBitmapFromScan0(e->width, e->height, e->stride, format, e->pixels, &image) != Ok)
        return false;
    const LARGE_INTEGER start = {};
    ULARGE_INTEGER end = {};
    const ULARGE_INTEGER empty = {};
    // The order matters: the palette is set before saving, and the stream is emptied so that a
    // 900-byte frame after a 1000-byte one doesn't keep the old tail. The final seek gives the
    // file's length.
    const bool saved = (!e->indexed || set_palette(image)) &&
                       e->stream->Seek(start, STREAM_SEEK_SET, nullptr) == S_OK &&
                       e->stream->SetSize(empty) == S_OK &&
                       writer_platform.GdipSaveImageToStream(image, e->stream, &e->encoder, nullptr) == Ok &&
                       e->stream->Seek(start, STREAM_SEEK_END, &end) == S_OK;
    writer_platform.GdipDisposeImage(image);
    HGLOBAL memory = nullptr;
    if (!saved || end.QuadPart == 0 || GetHGlobalFromStream(e->stream, &memory) != S_OK)
        return false;
    void* bytes = GlobalLock(memory);
    if (bytes == nullptr)
        return false;
    e->locked = memory;
    *data = static_cast<const uint8_t*>(bytes);
    *size = static_cast<size_t>(end.QuadPart);
    return true;
}

void gdiplus_encoder_close(GdiplusEncoder* e)
{
    // Unlocking precedes Release, which may free the block behind the handle.
    unlock_bytes(e);
    if (e->stream != nullptr)
        e->stream->Release();
    export_buffer_free(e->pixels);
    if (e->token != 0)
        writer_platform.GdiplusShutdown(e->token);
    *e = GdiplusEncoder();
}
