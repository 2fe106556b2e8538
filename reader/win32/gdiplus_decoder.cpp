#include "reader/win32/gdiplus_decoder.h"

#include "reader/colour/colour_memory.h"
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

// The profile of a PNG (decoded here only on a processor without SSE2) and
// of a BMP is read from the file, as the reader's own decoders read it:
// Wine's GDI+ reports none for BMP files. For the rest (TIFF, GIF, ...) it
// is the profile property GDI+ reports, where it reports one. False only
// when memory failed.
bool find_profile(GpBitmap* image, const uint8_t* bytes, DWORD size, EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    if (png_recognises(bytes, size))
        return embedded_profile_png(bytes, size, profile);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return embedded_profile_bmp(bytes, size, profile);
    UINT item_bytes = 0;
    const GpStatus sized = reader_platform.GdipGetPropertyItemSize(image, PropertyTagICCProfile, &item_bytes);
    if (sized == OutOfMemory)
        return false;
    if (sized != Ok || item_bytes <= sizeof(PropertyItem))
        return true;    // no profile (or no metadata at all for this kind of file)
    uint8_t* block = static_cast<uint8_t*>(colour_alloc(item_bytes));
    if (!block)
        return false;
    PropertyItem* item = reinterpret_cast<PropertyItem*>(block);
    const GpStatus read = reader_platform.GdipGetPropertyItem(image, PropertyTagICCProfile, item_bytes, item);
    if (read == OutOfMemory) {
        colour_free(block);
        return false;
    }
    const uint8_t* value = static_cast<const uint8_t*>(item->value);
    if (read != Ok || !value || value < block + sizeof(PropertyItem) || item->length > item_bytes ||
        static_cast<size_t>(value - block) > item_bytes - item->length) {
        colour_free(block);
        return true;
    }
    *profile = EmbeddedProfile{value, item->length, block};
    return true;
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
    const bool found = find_profile(d.image, bytes, size, &profile);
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
