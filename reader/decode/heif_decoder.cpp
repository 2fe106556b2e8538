/*
 * Turns a HEIF or AVIF file into 8-bit rows for the sink. Recognition reads only the brands in the
 * leading ftyp box. Decoding fills a HeifPicture, narrows it if its samples are deeper than 8
 * bits, chooses a colour profile, prepares the sink and delivers the rows. Narrowing rewrites the
 * picture's own fields, so delivery handles one form of rows whatever the source depth.
 */
#include "reader/decode/heif_decoder.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "reader/colour/colour_memory.h"
#include "reader/colour/nclx_profile.h"
#include "reader/decode/heif_library.h"
#include "reader/meta/exif_orientation.h"
#include "reader/pixels/deep_samples.h"

namespace {

const char* const heif_brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs",
                                   "mif1", "mif2", "msf1", "avif", "avis", "avio"};

// Needs four readable bytes at brand; the codes are compared without a terminator.
bool heif_brand(const uint8_t* brand)
{
    for (const char* known : heif_brands)
        if (memcmp(brand, known, 4) == 0)
            return true;
    return false;
}

uint32_t read_be32(const uint8_t* bytes)
{
    // Each byte is widened before the shift: a first byte of 0x80 or more, promoted to int, would
    // not fit once shifted by 24.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The picture's colour for the sink; *built holds a profile made here,
// freed by the caller once the sink is prepared.
bool colour_of(const HeifPicture& picture, PictureColour* colour, uint8_t** built, Status* error)
{
    *colour = PictureColour{nullptr, 0, COLOUR_SOURCE_RGB, COLOUR_ORDER_RGB};
    *built = nullptr;
    // An ICC profile wins over nclx values. It is borrowed from the picture, so *built stays null
    // and the picture must outlive its use.
    if (picture.icc) {
        colour->profile = picture.icc;
        colour->profile_size = picture.icc_size;
        return true;
    }
    // With neither kind of profile the colour keeps a null profile of size 0, which counts as
    // success.
    if (!picture.has_nclx)
        return true;
    size_t size = 0;
    if (!nclx_profile_build(picture.primaries, picture.transfer, built, &size, error))
        return false;
    colour->profile = *built;
    colour->profile_size = size;
    return true;
}

// Deep samples narrowed to 8-bit interleaved rows of a block of our own
// and libheif's 16-bit planes released, before the pixels' mapping is
// made: the planes beside the mapping would be 10 bytes a pixel.
bool narrow_deep_picture(HeifPicture* picture, uint8_t** narrowed, Status* error)
{
    const uint32_t channels = picture->alpha ? 4 : 3;
    const uint64_t row_bytes = uint64_t{picture->width} * channels;
    const uint64_t bytes = row_bytes * picture->height;
    // One output byte for each possible sample value: 1024 entries for 10 bits, 4096 for 12.
    uint8_t* levels = static_cast<uint8_t*>(malloc(size_t{1} << picture->bits));
    *narrowed = bytes <= PTRDIFF_MAX ? static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes))) : nullptr;
    // Either allocation may have failed alone; free accepts null, so both are released without
    // asking which.
    if (!levels || !*narrowed) {
        free(levels);
        free(*narrowed);
        *narrowed = nullptr;
        status_set(error, REASON_NO_MEMORY, "no memory for %ux%u pixels narrowed from %d bits", picture->width, picture->height,
                         picture->bits);
        return false;
    }
    deep_sample_levels(levels, picture->bits);
    for (uint32_t y = 0; y < picture->height; ++y) {
        const uint8_t* planes[4] = {};
        for (uint32_t c = 0; c < channels; ++c)
            planes[c] = picture->planes[c] + static_cast<ptrdiff_t>(y) * picture->plane_strides[c];
        narrow_deep_planes(planes, static_cast<int>(channels), picture->width, *narrowed + y * row_bytes, levels,
                           picture->bits);
    }
    free(levels);
    // The loop above was the last reader of the planes. From here the rows lie in the new block,
    // packed without padding: 4000 pixels with alpha make a stride of 16000. The caller owns that
    // block.
    heif_picture_release_samples(picture);
    picture->rows = *narrowed;
    picture->stride = static_cast<ptrdiff_t>(row_bytes);
    picture->bits = 8;
    return true;
}

// The 8-bit rows into the sink: as they are for straight samples, else
// unpremultiplied a strip at a time.
bool deliver(const HeifPicture& picture, RowSink* sink, Status* error)
{
    const PixelLayout layout = picture.alpha ? PIXELS_RGBA32 : PIXELS_RGB24;
    if (!picture.premultiplied) {
        if (row_sink_put(sink, layout, 0, picture.height, picture.rows, picture.stride))
            return true;
        status_set(error, REASON_NO_ROOM, "no room for a strip of converted rows");
        return false;
    }
    // The picture is const, so each row is copied into the batch and unpremultiplied there. This
    // path handles four bytes a pixel and so needs a premultiplied picture to have alpha.
    return fill_in_strips(sink, layout, error, [&](const RowBatch& batch) {
        for (uint32_t i = 0; i < batch.count; ++i) {
            uint8_t* out = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
            memcpy(out, picture.rows + static_cast<ptrdiff_t>(batch.first_row + i) * picture.stride,
                   size_t{picture.width} * 4);
            unpremultiply_rgba(out, picture.width);
        }
        return true;
    });
}

bool decode_picture(HeifPicture* picture, PixelTarget* target, Status* error)
{
    uint8_t* narrowed = nullptr;
    if (picture->bits > 8 && !narrow_deep_picture(picture, &narrowed, error))
        return false;
    PictureColour colour;
    uint8_t* built = nullptr;
    bool delivered = false;
    if (colour_of(*picture, &colour, &built, error)) {
        // libheif has turned the picture already: its EXIF orientation is not applied again.
        const PictureInfo info = {picture->width, picture->height, EXIF_ORIENTATION_NONE, colour};
        RowSink* sink = prepare_sink(target, info, error);
        // The built profile is needed only while the sink is prepared; it is freed here even if
        // that failed, and is null when the profile was borrowed.
        colour_free(built);
        delivered = sink && deliver(*picture, sink, error);
    }
    // Freed only after delivery, because picture->rows points into this block when the samples
    // were narrowed.
    free(narrowed);
    return delivered;
}

}  // namespace

bool heif_recognises(const uint8_t* bytes, size_t size)
{
    // 16 bytes hold the box size, its type, the major brand and the minor version, so the fixed
    // reads below stay inside.
    if (size < 16 || memcmp(bytes + 4, "ftyp", 4) != 0)
        return false;
    const uint32_t box = read_be32(bytes);
    if (box < 16)
        return false;
    // A box of 24 bytes has compatible brands at 16 and 20; if the file is cut at 22, only the one
    // at 16 is read.
    const size_t end = box < size ? box : size;
    if (heif_brand(bytes + 8))
        return true;
    // After the major brand, the minor version, then the compatible brands.
    for (size_t at = 16; at + 4 <= end; at += 4)
        if (heif_brand(bytes + at))
            return true;
    return false;
}

bool heif_decode(const uint8_t* bytes, size_t size, PixelTarget* target, Status* error)
{
    HeifPicture picture;
    const bool decoded = heif_picture_decode(bytes, size, &picture, error) && decode_picture(&picture, target, error);
    // Runs after a failure too, so heif_picture_decode must leave the picture fit to release
    // whatever it returns.
    heif_picture_release(&picture);
    return decoded;
}
