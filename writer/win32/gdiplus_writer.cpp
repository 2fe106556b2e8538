#include "writer/win32/gdiplus_writer.h"

#include <string.h>

#include "writer/encode/gif_palette.h"
#include "writer/win32/writer_platform.h"

using namespace Gdiplus;

namespace {

// Walks the installed encoders in the platform's order; the list lives
// only for the walk.
bool find_encoder_by_format(const GUID& format, CLSID* encoder)
{
    UINT count = 0;
    UINT bytes = 0;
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
    const FrameGeometry& g = e->geometry;
    for (int32_t y = 0; y < g.height; ++y)
        memcpy(e->pixels + static_cast<size_t>(y) * g.stride, rows + static_cast<size_t>(g.height - 1 - y) * g.stride,
               g.stride);
}

bool set_palette(GpBitmap* image)
{
    struct {
        UINT flags;
        UINT count;
        uint32_t entries[GIF_PALETTE_SIZE];  // ARGB
    } palette = {0, GIF_PALETTE_SIZE, {}};
    gif_palette_colours(palette.entries);
    return writer_platform.GdipSetImagePalette(image, reinterpret_cast<ColorPalette*>(&palette)) == Ok;
}

// What the first block of the stream holds: the file an uncompressed
// encoder writes (3 bytes a pixel for TIFF, which Wine writes so; 1 for
// GIF's indices), a sixteenth more for codes that outgrow their bytes, and
// 64 KiB for headers and strip tables, at most what one frame file may
// hold. A larger file grows the block once.
size_t stream_capacity(const FrameGeometry& g, bool indexed)
{
    const uint64_t pixels = static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.height);
    const uint64_t raw = indexed ? pixels : pixels * 3;
    const uint64_t capacity = raw + raw / 16 + 64 * 1024;
    return static_cast<size_t>(capacity < INT32_MAX ? capacity : INT32_MAX);
}

}  // namespace

bool gdiplus_encoder_open(GdiplusEncoder* e, const FrameGeometry& geometry, const GUID& format)
{
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;  // the plug-in starts no thread
    GdiplusStartupOutput output;
    if (writer_platform.GdiplusStartup(&e->token, &input, &output) != Ok) {
        e->token = 0;
        return false;
    }
    // The export is this session's message loop: hooked before its first
    // frame, unhooked after its last.
    if (output.NotificationHook != nullptr) {
        if (output.NotificationHook(&e->hook_token) != Ok)
            return false;
        e->unhook = output.NotificationUnhook;
    }
    if (!find_encoder_by_format(format, &e->encoder))
        return false;
    e->indexed = IsEqualGUID(format, ImageFormatGIF) != 0;
    e->geometry = geometry;
    // The index rows of a GIF are a DIB's rows of 1 byte a pixel; a frame's
    // rows are at least as large, so their size fits as the frame's does.
    e->stride = e->indexed ? static_cast<int32_t>(dib_row_stride(static_cast<uint64_t>(geometry.width)))
                           : static_cast<int32_t>(geometry.stride);
    e->pixels = static_cast<uint8_t*>(
        export_buffer_alloc(static_cast<size_t>(e->stride) * static_cast<size_t>(geometry.height)));
    if (e->pixels == nullptr)
        return false;
    e->stream = frame_stream_create(stream_capacity(geometry, e->indexed));
    return e->stream != nullptr;
}

bool gdiplus_encode(GdiplusEncoder* e, const uint8_t* rows, const uint8_t** data, size_t* size)
{
    if (e->indexed)
        gif_palette_map(rows, e->geometry, e->pixels, static_cast<size_t>(e->stride));
    else
        copy_top_down(rows, e);
    GpBitmap* image = nullptr;
    const PixelFormat format = e->indexed ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
    if (writer_platform.GdipCreateBitmapFromScan0(e->geometry.width, e->geometry.height, e->stride, format,
                                                  e->pixels, &image) != Ok)
        return false;
    frame_stream_rewind(e->stream);
    const bool saved = (!e->indexed || set_palette(image)) &&
                       writer_platform.GdipSaveImageToStream(image, frame_stream_interface(e->stream), &e->encoder,
                                                             nullptr) == Ok;
    writer_platform.GdipDisposeImage(image);
    if (!saved || frame_stream_size(e->stream) == 0)
        return false;
    *data = frame_stream_data(e->stream);
    *size = frame_stream_size(e->stream);
    return true;
}

void gdiplus_encoder_close(GdiplusEncoder* e)
{
    frame_stream_free(e->stream);
    export_buffer_free(e->pixels);
    if (e->unhook != nullptr)
        e->unhook(e->hook_token);
    if (e->token != 0)
        writer_platform.GdiplusShutdown(e->token);
    *e = GdiplusEncoder();
}
