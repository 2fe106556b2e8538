#include "reader/decode/png_decoder.h"

#include <string.h>

#include <spng.h>

#include "reader/meta/embedded_profile.h"
#include "reader/meta/exif_orientation.h"

namespace {

// Text, profiles and other ancillary chunks a file may carry: more than
// this is a decompression bomb, not a picture.
constexpr size_t CHUNK_BYTES_LIMIT = static_cast<size_t>(64) << 20;
constexpr size_t CHUNK_CACHE_LIMIT = static_cast<size_t>(128) << 20;

struct SpngContext {
    spng_ctx* ctx;
    ~SpngContext() { spng_ctx_free(ctx); }
};

bool failed(int status, const char* step, Status* error)
{
    if (status == 0)
        return false;
    status_set(error, REASON_LIBRARY, "libspng: %s: %s", step, spng_strerror(status));
    return true;
}

// The output format that keeps everything the file holds: 16 bits when it
// has them, alpha when it has any, RGB otherwise. An interlaced picture
// takes 4 bytes a pixel either way, so that it can be decoded in place.
void choose_format(spng_ctx* ctx, const spng_ihdr& ihdr, int* format, PixelLayout* layout)
{
    spng_trns trns;
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx, &trns) == 0 ||
                       ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (ihdr.bit_depth == 16) {
        *format = SPNG_FMT_RGBA16;
        *layout = PIXELS_RGBA64;
    } else if (alpha) {
        *format = SPNG_FMT_RGBA8;
        *layout = PIXELS_RGBA32;
    } else {
        *format = SPNG_FMT_RGB8;
        *layout = PIXELS_RGB24;
    }
}

// The orientation an eXIf chunk before the image data gives; false when
// the chunks cannot be read (they were read with the header already, so
// this is only a safeguard).
bool read_orientation(spng_ctx* ctx, int* orientation, Status* error)
{
    *orientation = EXIF_ORIENTATION_NONE;
    spng_exif exif;
    const int status = spng_get_exif(ctx, &exif);
    if (status == SPNG_ECHUNKAVAIL)
        return true;
    if (failed(status, "eXIf", error))
        return false;
    *orientation = exif_orientation_in_tiff(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
    return true;
}

// The last row's decode reports the end of the image rather than success.
bool row_decoded(int status, bool last)
{
    return status == 0 || (last && status == SPNG_EOI);
}

bool decode_strips(spng_ctx* ctx, RowSink* sink, PixelLayout layout, Status* error)
{
    const size_t row_bytes = static_cast<size_t>(sink->width) * pixel_layout_bytes(layout);
    return fill_in_strips(sink, layout, error, [&](const RowBatch& batch) {
        for (uint32_t i = 0; i < batch.count; ++i) {
            const int status = spng_decode_row(ctx, batch.first + static_cast<ptrdiff_t>(i) * batch.stride, row_bytes);
            if (!row_decoded(status, batch.first_row + i + 1 == sink->height)) {
                failed(status, "row", error);
                return false;
            }
        }
        return true;
    });
}

// Seven passes revisit the rows: the whole picture is one batch.
bool decode_interlaced(spng_ctx* ctx, RowSink* sink, PixelLayout layout, Status* error)
{
    const size_t row_bytes = static_cast<size_t>(sink->width) * pixel_layout_bytes(layout);
    RowBatch batch;
    if (!row_sink_rows(sink, layout, 0, sink->height, &batch)) {
        status_set(error, REASON_NO_ROOM, "no room for the interlaced picture");
        return false;
    }
    for (;;) {
        spng_row_info row;
        int status = spng_get_row_info(ctx, &row);
        if (status == SPNG_EOI)
            break;
        if (status == 0 && row.row_num >= sink->height)
            status = SPNG_EINTERNAL;
        if (failed(status, "row info", error))
            return false;
        status = spng_decode_row(ctx, batch.first + static_cast<ptrdiff_t>(row.row_num) * batch.stride, row_bytes);
        if (status == SPNG_EOI)
            break;
        if (failed(status, "row", error))
            return false;
    }
    if (!row_sink_commit(sink, batch)) {
        status_set(error, REASON_NO_ROOM, "no room for a strip of converted rows");
        return false;
    }
    return true;
}

}  // namespace

bool png_recognises(const uint8_t* bytes, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && memcmp(bytes, signature, 8) == 0;
}

bool png_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error)
{
    SpngContext png = {spng_ctx_new(0)};
    if (!png.ctx) {
        status_set(error, REASON_NO_MEMORY, "libspng: no memory for a context");
        return false;
    }
    spng_ihdr ihdr;
    if (failed(spng_set_crc_action(png.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD), "crc action", error) ||
        failed(spng_set_chunk_limits(png.ctx, CHUNK_BYTES_LIMIT, CHUNK_CACHE_LIMIT), "chunk limits", error) ||
        failed(spng_set_png_buffer(png.ctx, bytes, size), "buffer", error) ||
        failed(spng_get_ihdr(png.ctx, &ihdr), "header", error))
        return false;
    int format = 0;
    PixelLayout layout = PIXELS_RGB24;
    choose_format(png.ctx, ihdr, &format, &layout);
    int orientation = EXIF_ORIENTATION_NONE;
    if (!read_orientation(png.ctx, &orientation, error))
        return false;
    // libspng has inflated the iCCP chunk with the chunks before the image
    // data: its bytes are the profile's, inflated once.
    spng_iccp iccp;
    const bool kept = spng_get_iccp(png.ctx, &iccp) == 0;
    EmbeddedProfile profile;
    embedded_profile_png_inflated(bytes, size, kept ? reinterpret_cast<const uint8_t*>(iccp.profile) : nullptr,
                                  kept ? iccp.profile_len : 0, &profile);
    // libspng gives grey as R, G and B alike.
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const PictureInfo info = {ihdr.width, ihdr.height, orientation,
                              {profile.data, profile.size, grey ? COLOUR_SOURCE_GREY : COLOUR_SOURCE_RGB,
                               COLOUR_ORDER_RGB}};
    RowSink* sink = prepare_sink(target, info, error);
    if (!sink)
        return false;
    // Rows to convert come 4 bytes a pixel, converted where libspng wrote them.
    if (sink->colour.convert && layout == PIXELS_RGB24) {
        format = SPNG_FMT_RGBA8;
        layout = PIXELS_RGBA32;
    }
    if (failed(spng_decode_image(png.ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE),
               "start", error))
        return false;
    const bool decoded = ihdr.interlace_method == SPNG_INTERLACE_NONE ? decode_strips(png.ctx, sink, layout, error)
                                                                       : decode_interlaced(png.ctx, sink, layout, error);
    // The last image data chunk's CRC is read only with the chunks after
    // it. A file that ends there, or whose later chunks cannot be read,
    // still holds its whole picture.
    return decoded && !(spng_decode_chunks(png.ctx) == SPNG_ECHUNK_CRC &&
                        failed(SPNG_ECHUNK_CRC, "after the image data", error));
}
