/*
 * Decodes an image held in global memory through a GDI+ session that lives only for the one call,
 * and puts its rows into the target's sink. gdiplus_decode fills a GdiplusDecode step by step:
 * stream, session and hook, image, locked rows. Each later step needs the earlier ones, and its
 * destructor undoes whatever was reached, so a failed step simply returns false.
 */
#include "reader/gdiplus_decoder.h"

#include "reader/exif_orientation.h"
#include "reader/reader_platform.h"

using namespace Gdiplus;

namespace {

// What one decode holds of GDI+, released in reverse order by its
// destructor: the image before the stream it reads, the hook before the
// session.
struct GdiplusDecode {
    // The null and zero defaults mean "not acquired": the destructor tests each one, so it may run
    // after any step.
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
        // Kept before the hook is tried, so that a failed hook still ends in GdiplusShutdown.
        session = token;
        // With the background thread suppressed, GDI+ hands back a pair of hook functions that the
        // caller has to call itself.
        if (!output.NotificationHook || !output.NotificationUnhook ||
            reader_platform.NotificationHook(output.NotificationHook, &hook) != Ok)
            return false;
        // Set only once the hook has succeeded; the destructor takes a non-null unhook as proof
        // that there is a hook to remove.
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
        // The default for formats not matched below: an 8-bit indexed picture, for example, is
        // converted to 32-bit ARGB by the lock.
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
        // Set before the result is checked, so that a lock with unexpected sides or format is
        // still unlocked.
        is_locked = true;
        return locked.PixelFormat == wanted && locked.Scan0 && locked.Width == width && locked.Height == height;
    }
};

}  // namespace

bool gdiplus_decode(HGLOBAL memory, DWORD size, PixelTarget* target)
{
    GdiplusDecode d;
    d.stream = stream_over(memory, size);
    if (!d.stream) {
        // No stream took the memory over, so it is freed here; once the stream exists, releasing
        // it does that.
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
    PixelLayout layout = PIXELS_BGRA32;
    RowSink* sink = target->prepare(target, {width, height, EXIF_ORIENTATION_NONE});
    if (!sink || !d.lock(width, height, &layout))
        return false;
    // The sink reads the locked rows during this call; d unlocks them only after the result has
    // been computed.
    return row_sink_put(sink, layout, 0, height, static_cast<const uint8_t*>(d.locked.Scan0), d.locked.Stride);
}
