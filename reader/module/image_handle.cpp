/*
 * Opens a picture file into a handle, copies its pixels out on request and frees it. Opening reads
 * the whole file, picks a decoder and hands it a target; prepare_pixels, reached through that
 * target, creates the pixel store once the picture's size is known and returns the sink for the
 * rows. The header is filled in last, from the upright size noted on the way.
 */
#include "reader/module/image_handle.h"

#include <memory>

#include "common/cpu_features.h"

#include "reader/win32/gdiplus_decoder.h"
#include "reader/decode/image_decoders.h"
#include "reader/colour/picture_colour.h"
#include "reader/pixels/pixel_turn.h"
#include "reader/win32/reader_platform.h"

namespace {

struct HandleRelease {
    void operator()(BITMAPRAPPER* handle) const { image_handle_close(handle); }
};
using HandleOwner = std::unique_ptr<BITMAPRAPPER, HandleRelease>;

const uint8_t BACKDROP[4] = {BACKDROP_BLUE, BACKDROP_GREEN, BACKDROP_RED, 255};

// Once a decoder knows the picture: the handle's pixels, mapped for
// writing, the sink that turns the decoder's rows into them and, for a
// picture with a profile that is not sRGB's, its conversion to sRGB.
struct HandleTarget {
    // Must stay the first member: prepare_pixels gets a pointer to it and casts that back to the
    // whole HandleTarget.
    PixelTarget base;
    BITMAPRAPPER* handle;
    RowSink sink;
    uint32_t width, height;   // upright
    ColourTransform* colour;  // freed once the decode is over
};

RowSink* prepare_pixels(PixelTarget* base, const PictureInfo& info)
{
    HandleTarget* target = reinterpret_cast<HandleTarget*>(base);
    PixelStore& pixels = target->handle->pixels;
    // A store that already has a mapping is refused, so a second call cannot replace it. The
    // product is taken in 64 bits: 8192 x 8192 is just refused, and what passes needs fewer than
    // 2^28 bytes, so the 32-bit count below cannot wrap.
    if (pixels.mapping || info.width == 0 || info.height == 0 ||
        static_cast<uint64_t>(info.width) * info.height >= MAX_PIXELS)
        return nullptr;
    upright_size(info.orientation, info.width, info.height, &target->width, &target->height);
    const uint32_t bytes = target->width * target->height * 4;
    if (!pixel_store_create(&pixels, bytes))
        return nullptr;
    uint8_t* view = pixel_store_write_view(&pixels);
    if (!view || !row_sink_init(&target->sink, view, bytes, info.width, info.height, info.orientation, BACKDROP) ||
        !picture_colour_attach(&target->sink, info.colour, &target->colour))
        return nullptr;
    return &target->sink;
}

// The file's bytes through the decoder their first bytes name, GDI+ for
// the rest; true once the handle's pixels hold the picture.
bool decode_file(HGLOBAL memory, DWORD size, HandleTarget* target)
{
    const uint8_t* bytes = memory_lock(memory);
    if (!bytes) {
        memory_free(memory);
        return false;
    }
    const ImageDecoder* decoder = image_decoder_for(bytes, size);
    // On a processor without SSE2 such a decoder cannot run, so its files go to GDI+ as well.
    if (decoder && decoder->needs_sse2 && !cpu_has(CPU_SSE2))
        decoder = nullptr;
    if (!decoder) {
        // The lock is given up before the block is passed on; unlike the other paths, this one
        // does not free the block here.
        memory_unlock(memory);
        return gdiplus_decode(memory, size, &target->base);
    }
    DecodeError error = {};
    const bool decoded = decoder->decode(bytes, size, &target->base, &error);
    memory_unlock(memory);
    memory_free(memory);
    return decoded;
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

    HandleTarget target = {{prepare_pixels}, handle.get(), {}, 0, 0, nullptr};
    const bool decoded = decode_file(memory, size, &target);
    // The sink and the transform are released before the result is looked at, so a failed decode
    // gives them up too.
    row_sink_release(&target.sink);
    colour_transform_free(target.colour);
    if (!decoded)
        return nullptr;
    pixel_store_settle(&handle->pixels);

    BITMAPINFOHEADER& header = handle->header;
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<LONG>(target.width);
    header.biHeight = static_cast<LONG>(target.height);   // positive: bottom-up rows
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // Ownership passes to the caller here; a failure after the allocation closes the handle
    // through HandleOwner instead.
    return handle.release();
}

int image_handle_read(BITMAPRAPPER* handle, void* buf)
{
    if (!pixel_store_copy_out(&handle->pixels, buf))
        return 0;
    return static_cast<int>(handle->pixels.bytes);
}

void image_handle_close(BITMAPRAPPER* handle)
{
    if (!handle)
        return;
    pixel_store_release(&handle->pixels);
    record_free(handle);
}
