#include "reader/decode/heif_library.h"

#include <stdlib.h>
#include <string.h>

#include <libheif/heif.h>

#include "reader/decode/block_ledger.h"

namespace {

// Runs one libheif call with its blocks listed; false when it threw.
template <typename Call> bool guarded(Call call, const char* what, Status* error)
{
    block_ledger_listen(true);
    try {
        call();
    } catch (...) {
        block_ledger_listen(false);
        status_set(error, REASON_NO_MEMORY, "libheif: %s threw (out of memory)", what);
        return false;
    }
    block_ledger_listen(false);
    return true;
}

bool succeeded(const heif_error& result, const char* what, Status* error)
{
    if (result.code == heif_error_Ok)
        return true;
    status_set(error, REASON_LIBRARY, "libheif: %s: %s", what, result.message ? result.message : "failed");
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
    if (deep)
        return heif_chroma_444;
    return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

// The decoded samples: the interleaved plane, or for deep pictures the
// R, G, B (and alpha) planes, each the picture's size and all as deep.
bool read_samples(HeifPicture* picture, bool alpha, bool deep, Status* error)
{
    const heif_channel interleaved[] = {heif_channel_interleaved};
    const heif_channel separate[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    const heif_channel* channels = deep ? separate : interleaved;
    const int count = deep ? (alpha ? 4 : 3) : 1;
    const int sample_bytes = deep ? 2 : (alpha ? 4 : 3);
    int width = 0, height = 0, range = 0;
    bool premultiplied = false;
    for (int c = 0; c < count; ++c) {
        int stride = 0, plane_width = 0, plane_height = 0, plane_range = 0;
        const uint8_t* rows = nullptr;
        if (!guarded([&] {
                rows = heif_image_get_plane_readonly(picture->image, channels[c], &stride);
                plane_width = heif_image_get_width(picture->image, channels[c]);
                plane_height = heif_image_get_height(picture->image, channels[c]);
                plane_range = heif_image_get_bits_per_pixel_range(picture->image, channels[c]);
                premultiplied = heif_image_is_premultiplied_alpha(picture->image) != 0;
            }, "planes", error))
            return false;
        if (c == 0) {
            width = plane_width;
            height = plane_height;
            range = plane_range;
        }
        if (!rows || width <= 0 || height <= 0 || plane_width != width || plane_height != height ||
            plane_range != range || stride < width * sample_bytes || (deep ? range <= 8 || range > 16 : range != 8)) {
            status_set(error, REASON_LIBRARY, "libheif: a plane of %dx%d, %d bits, stride %d in a picture of %dx%d, %d bits",
                             plane_width, plane_height, plane_range, stride, width, height, range);
            return false;
        }
        picture->planes[c] = rows;
        picture->plane_strides[c] = stride;
    }
    picture->width = static_cast<uint32_t>(width);
    picture->height = static_cast<uint32_t>(height);
    if (!deep) {
        picture->rows = picture->planes[0];
        picture->stride = picture->plane_strides[0];
        picture->planes[0] = nullptr;
        picture->plane_strides[0] = 0;
    }
    picture->bits = range;
    picture->alpha = alpha;
    picture->premultiplied = alpha && premultiplied;
    return true;
}

// The colour the file's colr boxes declare: its ICC profile copied out,
// or its nclx codes. (The decoded image's own lose the nclx codes in
// libheif's conversion to RGB.)
bool read_colour(HeifPicture* picture, Status* error)
{
    size_t size = 0;
    if (!guarded([&] { size = heif_image_handle_get_raw_color_profile_size(picture->handle); }, "profile size",
                 error))
        return false;
    if (size > 0) {
        picture->icc = static_cast<uint8_t*>(malloc(size));
        if (!picture->icc) {
            status_set(error, REASON_NO_MEMORY, "no memory for a %u-byte profile", static_cast<unsigned>(size));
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
        status_set(error, REASON_NO_MEMORY, "libheif: no memory for the nclx profile");
        return false;
    }
    return true;
}

}  // namespace

bool heif_picture_decode(const uint8_t* bytes, size_t size, HeifPicture* picture, Status* error)
{
    *picture = HeifPicture{};
    if (!guarded([&] { picture->context = heif_context_alloc(); }, "context", error))
        return false;
    if (!picture->context) {
        status_set(error, REASON_NO_MEMORY, "libheif: no memory for a context");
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
    // libheif's default decoding applies the image's transformations. Its
    // decode gives RGB planes, so deep ones are taken as they are.
    if (!guarded([&] { result = heif_decode_image(picture->handle, &picture->image, heif_colorspace_RGB,
                                                  chroma_for(alpha, deep), nullptr); },
                 "decode", error) ||
        !succeeded(result, "decode", error))
        return false;
    return read_samples(picture, alpha, deep, error) && read_colour(picture, error);
}

void heif_picture_release_samples(HeifPicture* picture)
{
    Status ignored;
    guarded([&] { heif_image_release(picture->image); }, "release", &ignored);
    picture->image = nullptr;
    picture->rows = nullptr;
    for (const uint8_t*& plane : picture->planes)
        plane = nullptr;
}

void heif_picture_release(HeifPicture* picture)
{
    free(picture->icc);
    Status ignored;
    guarded([&] {
        heif_image_release(picture->image);
        heif_image_handle_release(picture->handle);
        heif_context_free(picture->context);
    }, "release", &ignored);
    block_ledger_free_all();
    *picture = HeifPicture{};
}
