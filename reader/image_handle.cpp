#include "image_handle.h"

#include <memory>

#include "exif_orientation.h"
#include "gdiplus_reader.h"

using namespace Gdiplus;

namespace {

struct HandleRelease {
    void operator()(BITMAPRAPPER* handle) const { image_handle_close(handle); }
};
using HandleOwner = std::unique_ptr<BITMAPRAPPER, HandleRelease>;

// How to turn a picture stored with this EXIF orientation upright.
bool upright_turn(int orientation, RotateFlipType* turn)
{
    switch (orientation) {
    case 2: *turn = RotateNoneFlipX; return true;
    case 3: *turn = Rotate180FlipNone; return true;
    case 4: *turn = RotateNoneFlipY; return true;
    case 5: *turn = Rotate90FlipX; return true;
    case 6: *turn = Rotate90FlipNone; return true;
    case 7: *turn = Rotate270FlipX; return true;
    case 8: *turn = Rotate270FlipNone; return true;
    default: return false;  // 1 or none: already upright
    }
}

uint8_t over_background(uint8_t colour, uint8_t alpha, uint8_t background)
{
    return static_cast<uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// Straight-alpha BGRA pixels, made opaque over the background colour.
void composite_over_background(uint8_t* pixel, size_t count)
{
    for (size_t i = 0; i < count; ++i, pixel += 4) {
        const uint8_t alpha = pixel[3];
        if (alpha == 255)
            continue;
        pixel[0] = over_background(pixel[0], alpha, BACKDROP_BLUE);
        pixel[1] = over_background(pixel[1], alpha, BACKDROP_GREEN);
        pixel[2] = over_background(pixel[2], alpha, BACKDROP_RED);
        pixel[3] = 255;
    }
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
    RotateFlipType turn;
    if (upright_turn(orientation, &turn) && !image_rotate_flip(handle->image, turn))
        return nullptr;

    UINT width = 0, height = 0;
    if (!image_size(handle->image, &width, &height) || width == 0 || height == 0 ||
        static_cast<uint64_t>(width) * height >= MAX_PIXELS)
        return nullptr;
    void* bits = nullptr;
    handle->hbitmap = pixel_section_create(static_cast<int>(width), static_cast<int>(height), &bits);
    if (!handle->hbitmap || !image_copy_bottom_up(handle->image, width, height, bits))
        return nullptr;
    composite_over_background(static_cast<uint8_t*>(bits), static_cast<size_t>(width) * height);

    // The header describes what GDI reports for the section, nothing else.
    BITMAP& bitmap = handle->bitmap;
    if (!section_describe(handle->hbitmap, &bitmap) || bitmap.bmBits != bits || bitmap.bmBitsPixel != 32 ||
        bitmap.bmWidth != static_cast<LONG>(width) || bitmap.bmHeight != static_cast<LONG>(height))
        return nullptr;
    BITMAPINFOHEADER& header = handle->header;
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof header;
    header.biWidth = bitmap.bmWidth;
    header.biHeight = bitmap.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = bitmap.bmBitsPixel;
    header.biCompression = BI_RGB;
    return handle.release();
}

void image_handle_close(BITMAPRAPPER* handle)
{
    if (!handle)
        return;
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
