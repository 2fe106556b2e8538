/*
 * Opens an image file into a handle holding its pixels as an upright, opaque 32-bit section with a
 * matching header, and closes such handles. Opening reads the file, takes its orientation, wraps
 * the bytes in a stream, decodes them with GDI+, copies the pixels across and fills the header
 * from what GDI reports. The handle is owned by a HandleOwner until the end, so an early return
 * goes through image_handle_close, which releases whatever had been acquired.
 */
#include "image_handle.h"

#include <memory>

#include "exif_orientation.h"
#include "gdiplus_reader.h"
#include "pixel_turn.h"

using namespace Gdiplus;

namespace {

// Lets unique_ptr close a half-built handle; this works because record_alloc zeroes the record and
// image_handle_close skips zero fields.
struct HandleRelease {
    void operator()(BITMAPRAPPER* handle) const { image_handle_close(handle); }
};
using HandleOwner = std::unique_ptr<BITMAPRAPPER, HandleRelease>;

const uint8_t BACKDROP[4] = {BACKDROP_BLUE, BACKDROP_GREEN, BACKDROP_RED, 255};

// The decoded pixels, turned upright and made opaque, into the section in
// one pass over them.
bool copy_into_section(GpBitmap* image, UINT width, UINT height, int orientation, void* bits, size_t bytes)
{
    // Takes the sides as stored, before turning; bytes is the section's size, for
    // copy_upright_bottom_up to work within.
    BitmapData data;
    PixelLayout layout = PIXELS_BGRA32;
    if (!image_lock_pixels(image, width, height, &data, &layout))
        return false;
    const bool copied = data.Scan0 && data.Width == width && data.Height == height &&
                        copy_upright_bottom_up(static_cast<const uint8_t*>(data.Scan0), data.Stride, layout, width,
                                               height, orientation, BACKDROP, static_cast<uint8_t*>(bits), bytes);
    // Reached whether or not the copy succeeded, since the lock has to be given back either way.
    image_unlock_pixels(image, &data);
    return copied;
}

// The EXIF orientation of the file's bytes, while no stream owns them yet.
bool read_orientation(HGLOBAL memory, DWORD size, int* orientation)
{
    const BYTE* bytes = memory_lock(memory);
    if (!bytes)
        return false;
    *orientation = exif_orientation(bytes, size);
    memory_unlock(memory);
    return true;
}

}  // namespace

BITMAPRAPPER* image_handle_open(const char* file)
{
    if (!file)
        return nullptr;
    HandleOwner handle(static_cast<BITMAPRAPPER*>(record_alloc(sizeof(BITMAPRAPPER))));
    if (!handle)
        return nullptr;

    DWORD size = 0;
    HGLOBAL memory = file_read_all(file, &size);
    if (!memory)
        return nullptr;
    int orientation = EXIF_ORIENTATION_NONE;
    // Must come before stream_over, which takes the memory over. Until then the handle does not
    // know of it, so both failures here free it by hand.
    if (!read_orientation(memory, size, &orientation)) {
        memory_free(memory);
        return nullptr;
    }
    handle->stream = stream_over(memory, size);
    if (!handle->stream) {
        memory_free(memory);
        return nullptr;
    }

    handle->gdiplus_token = gdiplus_start();
    if (!handle->gdiplus_token)
        return nullptr;
    handle->image = image_decode(handle->stream);
    if (!handle->image)
        return nullptr;

    // The product is taken in 64 bits because 65536 by 65536 would wrap to 0 in 32. A picture of
    // 8192 by 8192 is exactly MAX_PIXELS and is refused; 8192 by 8191 passes. With neither side
    // zero, each side is also below the limit, so the casts to int and the byte count below cannot
    // overflow.
    UINT stored_width = 0, stored_height = 0;
    if (!image_size(handle->image, &stored_width, &stored_height) || stored_width == 0 || stored_height == 0 ||
        static_cast<uint64_t>(stored_width) * stored_height >= MAX_PIXELS)
        return nullptr;
    // The section has the upright picture's sides.
    uint32_t width = 0, height = 0;
    upright_size(orientation, stored_width, stored_height, &width, &height);
    void* bits = nullptr;
    handle->hbitmap = pixel_section_create(static_cast<int>(width), static_cast<int>(height), &bits);
    if (!handle->hbitmap || !copy_into_section(handle->image, stored_width, stored_height, orientation, bits,
                                               static_cast<size_t>(width) * height * 4))
        return nullptr;

    // The header describes what GDI reports for the section, nothing else.
    BITMAP& bitmap = handle->bitmap;
    if (!section_describe(handle->hbitmap, &bitmap) || bitmap.bmBits != bits || bitmap.bmBitsPixel != 32 ||
        bitmap.bmWidth != static_cast<LONG>(width) || bitmap.bmHeight != static_cast<LONG>(height))
        return nullptr;
    BITMAPINFOHEADER& header = handle->header;
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof header;
    header.biWidth = bitmap.bmWidth;
    // Positive, which in a BITMAPINFOHEADER means that the bottom row comes first.
    header.biHeight = bitmap.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bmBitsPixel;
    header.biCompression = BI_RGB;
    // Ownership passes to the caller, who ends it with image_handle_close.
    return handle.release();
}

void image_handle_close(BITMAPRAPPER* handle)
{
    if (!handle)
        return;
    // The image goes before the stream it reads from, and both before the GDI+ session they were
    // used in; the record itself is last.
    if (handle->hbitmap)
        section_delete(handle->hbitmap);
    if (handle->image)
        image_dispose(handle->image);
    if (handle->stream)
        stream_release(handle->stream);
    if (handle->gdiplus_token)
        gdiplus_stop(handle->gdiplus_token);
    record_free(handle);
}
