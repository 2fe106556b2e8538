#include "reader/win32/gdiplus_decoder.h"

#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"
#include "reader/decode/png_decoder.h"
#include "reader/win32/reader_platform.h"

using namespace Gdiplus;

namespace {

// What one decode holds of GDI+, released in reverse order by its
// destructor: the image before the stream it reads, the hook before the
// session.
struct GdiplusDecode {
    IStream* stream = nullptr;
    ULONG_PTR session = 0;
    NotificationUnhookProc unhook = nullptr;
    ULONG_PTR hook = 0;
    GpBitmap* image = nullptr;
    BitmapData locked = {};
    bool is_locked = false;

    ~GdiplusDecode()
    {
        if (is_locked)
            reader_platform.GdipBitmapUnlockBits(image, &locked);
        if (image)
            reader_platform.GdipDisposeImage(image);
        if (unhook)
            reader_platform.NotificationUnhook(unhook, hook);
        if (session)
            reader_platform.GdiplusShutdown(session);
        if (stream)
            stream_release(stream);
    }

    bool start()
    {
        GdiplusStartupInput input;
        input.SuppressBackgroundThread = TRUE;  // the plug-in starts no thread
        GdiplusStartupOutput output = {};
        ULONG_PTR token = 0;
        if (reader_platform.GdiplusStartup(&token, &input, &output) != Ok)
            return false;
        session = token;
        if (!output.NotificationHook || !output.NotificationUnhook ||
            reader_platform.NotificationHook(output.NotificationHook, &hook) != Ok)
            return false;
        unhook = output.NotificationUnhook;
        return true;
    }

    // The whole image's rows in GDI+'s own layout for 24 and 32 bits,
    // as 32-bit straight alpha for anything else.
    bool lock(UINT width, UINT height, PixelLayout* layout)
    {
        PixelFormat stored = 0;
        if (reader_platform.GdipGetImagePixelFormat(image, &stored) != Ok)
            return false;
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
        if (reader_platform.GdipBitmapLockBits(image, &rect, ImageLockModeRead, wanted, &locked) != Ok)
            return false;
        is_locked = true;
        return locked.PixelFormat == wanted && locked.Scan0 && locked.Width == width && locked.Height == height;
    }
};

// The profile of a PNG (decoded here only on a processor without SSE2) is
// read from the file, as the reader's own decoder reads it. The other files
// that reach GDI+ (metafiles) carry none. False only when memory failed.
bool find_profile(const uint8_t* bytes, DWORD size, EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    return !png_recognises(bytes, size) || embedded_profile_png(bytes, size, profile);
}

}  // namespace

bool gdiplus_decode(HGLOBAL memory, DWORD size, PixelTarget* target)
{
    GdiplusDecode d;
    d.stream = stream_over(memory, size);
    if (!d.stream) {
        memory_free(memory);
        return false;
    }
    GpBitmap* image = nullptr;
    if (!d.start() || reader_platform.GdipCreateBitmapFromStream(d.stream, &image) != Ok || !image)
        return false;
    d.image = image;
    UINT width = 0, height = 0;
    if (reader_platform.GdipGetImageWidth(d.image, &width) != Ok ||
        reader_platform.GdipGetImageHeight(d.image, &height) != Ok || width == 0 || height == 0)
        return false;
    // The stream owns the file's bytes now; a lock of our own keeps them
    // in place while the profile is read from them.
    const uint8_t* bytes = memory_lock(memory);
    if (!bytes)
        return false;
    EmbeddedProfile profile;
    const bool found = find_profile(bytes, size, &profile);
    RowSink* sink = found ? target->prepare(target, {width, height, EXIF_ORIENTATION_NONE,
                                                     {profile.data, profile.size, COLOUR_SOURCE_RGB,
                                                      COLOUR_ORDER_BGR}})
                          : nullptr;
    embedded_profile_release(&profile);
    memory_unlock(memory);
    PixelLayout layout = PIXELS_BGRA32;
    if (!sink || !d.lock(width, height, &layout))
        return false;
    return row_sink_put(sink, layout, 0, height, static_cast<const uint8_t*>(d.locked.Scan0), d.locked.Stride);
}
