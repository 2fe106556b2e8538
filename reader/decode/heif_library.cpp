#include "reader/decode/heif_library.h"

#include <stdlib.h>
#include <string.h>

#include <libheif/heif.h>

#include "reader/decode/block_ledger.h"

namespace {

// Runs one libheif call with its blocks listed; false when it threw.
template <typename Call> bool guarded(Call call, const char* what, DecodeError* error)
{
    block_ledger_listen(true);
    try {
        call();
    } catch (...) {
        block_ledger_listen(false);
        decode_error_set(error, "libheif: %s threw (out of memory)", what);
        return false;
    }
    block_ledger_listen(false);
    return true;
}

bool succeeded(const heif_error& result, const char* what, DecodeError* error)
{
    if (result.code == heif_error_Ok)
        return true;
    decode_error_set(error, "libheif: %s: %s", what, result.message ? result.message : "failed");
    return false;
}

// The runtime sets up its exception state on a thread's first throw, with
// blocks (and the unwinder's lock, two kernel semaphores under MinGW's
// POSIX threads) that stay for good. Thrown once as the module loads, so
// that none of them is made while a decode's blocks are listed, where
// freeing what the decode left would free them too, and so that a first
// throw under memory pressure (whose thread-local state the runtime
// cannot do without: it aborts) never happens inside a host's open.
bool prepare_exceptions()
{
    try {
        throw 0;
    } catch (...) {
    }
    return true;
}
[[maybe_unused]] const bool exceptions_prepared = prepare_exceptions();

heif_chroma chroma_for(bool alpha, bool deep)
{
    if (alpha)
        return deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
    return deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB;
}

// The colour the file's colr boxes declare: its ICC profile copied out,
// or its nclx codes. (The decoded image's own lose the nclx codes in
// libheif's conversion to RGB.)
bool read_colour(HeifPicture* picture, DecodeError* error)
{
    size_t size = 0;
    if (!guarded([&] { size = heif_image_handle_get_raw_color_profile_size(picture->handle); }, "profile size",
                 error))
        return false;
    if (size > 0) {
        picture->icc = static_cast<uint8_t*>(malloc(size));
        if (!picture->icc) {
            decode_error_set(error, "no room for a %u-byte profile", static_cast<unsigned>(size));
            return false;
        }
        picture->icc_size = size;
        heif_error result = {};
        return guarded([&] { result = heif_image_handle_get_raw_color_profile(picture->handle, picture->icc); },
                       "profile", error) &&
               succeeded(result, "profile", error);
    }
    heif_color_profile_nclx* nclx = nullptr;
    heif_error result = {};
    if (!guarded([&] { result = heif_image_handle_get_nclx_color_profile(picture->handle, &nclx); }, "nclx", error))
        return false;
    // An nclx box with codes libheif does not know comes back with an
    // error and the profile made all the same: freed either way.
    if (result.code == heif_error_Ok && nclx) {
        picture->has_nclx = true;
        picture->primaries = nclx->color_primaries;
        picture->transfer = nclx->transfer_characteristics;
    }
    if (nclx && !guarded([&] { heif_nclx_color_profile_free(nclx); }, "nclx release", error))
        return false;
    // Only a failed allocation ends the decode; no usable nclx box is no colour.
    if (result.code == heif_error_Memory_allocation_error) {
        decode_error_set(error, "libheif: no room for the nclx profile");
        return false;
    }
    return true;
}

}  // namespace

bool heif_picture_decode(const uint8_t* bytes, size_t size, HeifPicture* picture, DecodeError* error)
{
    *picture = HeifPicture{};
    if (!guarded([&] { picture->context = heif_context_alloc(); }, "context", error))
        return false;
    if (!picture->context) {
        decode_error_set(error, "libheif: no room for a context");
        return false;
    }
    heif_error result = {};
    // One decoder at a time, on the caller's thread.
    if (!guarded([&] { heif_context_set_max_decoding_threads(picture->context, 0); }, "threads", error) ||
        !guarded([&] { result = heif_context_read_from_memory_without_copy(picture->context, bytes, size, nullptr); },
                 "read", error) ||
        !succeeded(result, "read", error) ||
        !guarded([&] { result = heif_context_get_primary_image_handle(picture->context, &picture->handle); },
                 "primary image", error) ||
        !succeeded(result, "primary image", error))
        return false;
    bool alpha = false;
    int bits = 8;
    if (!guarded([&] {
            alpha = heif_image_handle_has_alpha_channel(picture->handle) != 0;
            bits = heif_image_handle_get_luma_bits_per_pixel(picture->handle);
        }, "image header", error))
        return false;
    const bool deep = bits > 8;
    // libheif's default decoding applies the image's transformations.
    if (!guarded([&] { result = heif_decode_image(picture->handle, &picture->image, heif_colorspace_RGB,
                                                  chroma_for(alpha, deep), nullptr); },
                 "decode", error) ||
        !succeeded(result, "decode", error))
        return false;
    int stride = 0;
    const uint8_t* rows = nullptr;
    int width = 0, height = 0, range = 8;
    bool premultiplied = false;
    if (!guarded([&] {
            rows = heif_image_get_plane_readonly(picture->image, heif_channel_interleaved, &stride);
            width = heif_image_get_width(picture->image, heif_channel_interleaved);
            height = heif_image_get_height(picture->image, heif_channel_interleaved);
            range = heif_image_get_bits_per_pixel_range(picture->image, heif_channel_interleaved);
            premultiplied = heif_image_is_premultiplied_alpha(picture->image) != 0;
        }, "planes", error))
        return false;
    const int sample_bytes = deep ? 2 : 1;
    const int channels = alpha ? 4 : 3;
    if (!rows || width <= 0 || height <= 0 || stride < width * channels * sample_bytes ||
        (deep ? range <= 8 || range > 16 : range != 8)) {
        decode_error_set(error, "libheif: a picture of %dx%d, %d bits, stride %d", width, height, range, stride);
        return false;
    }
    picture->width = static_cast<uint32_t>(width);
    picture->height = static_cast<uint32_t>(height);
    picture->rows = rows;
    picture->stride = stride;
    picture->bits = range;
    picture->alpha = alpha;
    picture->premultiplied = alpha && premultiplied;
    return read_colour(picture, error);
}

void heif_picture_release(HeifPicture* picture)
{
    free(picture->icc);
    DecodeError ignored;
    guarded([&] {
        heif_image_release(picture->image);
        heif_image_handle_release(picture->handle);
        heif_context_free(picture->context);
    }, "release", &ignored);
    block_ledger_free_all();
    *picture = HeifPicture{};
}
