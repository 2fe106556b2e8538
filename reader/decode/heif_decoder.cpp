#include "reader/decode/heif_decoder.h"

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

bool heif_brand(const uint8_t* brand)
{
    for (const char* known : heif_brands)
        if (memcmp(brand, known, 4) == 0)
            return true;
    return false;
}

uint32_t read_be32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The picture's colour for the sink; *built holds a profile made here,
// freed by the caller once the sink is prepared.
bool colour_of(const HeifPicture& picture, PictureColour* colour, uint8_t** built, DecodeError* error)
{
    *colour = PictureColour{nullptr, 0, COLOUR_SOURCE_RGB, COLOUR_ORDER_RGB};
    *built = nullptr;
    if (picture.icc) {
        colour->profile = picture.icc;
        colour->profile_size = picture.icc_size;
        return true;
    }
    if (!picture.has_nclx)
        return true;
    size_t size = 0;
    const NclxVerdict verdict = nclx_profile_build(picture.primaries, picture.transfer, built, &size);
    if (verdict == NCLX_NO_MEMORY) {
        decode_error_set(error, "no room for the nclx profile");
        return false;
    }
    colour->profile = *built;
    colour->profile_size = size;
    return true;
}

// The decoded rows into the sink: as they are for 8-bit straight samples,
// else narrowed and unpremultiplied a strip at a time.
bool deliver(const HeifPicture& picture, RowSink* sink, DecodeError* error)
{
    const PixelLayout layout = picture.alpha ? PIXELS_RGBA32 : PIXELS_RGB24;
    if (picture.bits == 8 && !picture.premultiplied) {
        if (row_sink_put(sink, layout, 0, picture.height, picture.rows, picture.stride))
            return true;
        decode_error_set(error, "no room for a strip of converted rows");
        return false;
    }
    const uint32_t channels = picture.alpha ? 4 : 3;
    uint8_t* levels = nullptr;
    if (picture.bits > 8) {
        levels = static_cast<uint8_t*>(malloc(size_t{1} << picture.bits));
        if (!levels) {
            decode_error_set(error, "no room for the %d-bit levels", picture.bits);
            return false;
        }
        deep_sample_levels(levels, picture.bits);
    }
    const bool filled = fill_in_strips(sink, layout, error, [&](const RowBatch& batch) {
        for (uint32_t i = 0; i < batch.count; ++i) {
            const uint8_t* in = picture.rows + static_cast<ptrdiff_t>(batch.first_row + i) * picture.stride;
            uint8_t* out = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
            if (picture.bits > 8)
                narrow_deep_samples(in, out, static_cast<size_t>(picture.width) * channels, levels, picture.bits);
            else
                memcpy(out, in, static_cast<size_t>(picture.width) * channels);
            if (picture.premultiplied)
                unpremultiply_rgba(out, picture.width);
        }
        return true;
    });
    free(levels);
    return filled;
}

bool decode_picture(const HeifPicture& picture, PixelTarget* target, DecodeError* error)
{
    PictureColour colour;
    uint8_t* built = nullptr;
    if (!colour_of(picture, &colour, &built, error))
        return false;
    // libheif has turned the picture already: its EXIF orientation is not applied again.
    const PictureInfo info = {picture.width, picture.height, EXIF_ORIENTATION_NONE, colour};
    RowSink* sink = prepare_sink(target, info, error);
    colour_free(built);
    return sink && deliver(picture, sink, error);
}

}  // namespace

bool heif_recognises(const uint8_t* bytes, size_t size)
{
    if (size < 16 || memcmp(bytes + 4, "ftyp", 4) != 0)
        return false;
    const uint32_t box = read_be32(bytes);
    if (box < 16)
        return false;
    const size_t end = box < size ? box : size;
    if (heif_brand(bytes + 8))
        return true;
    // After the major brand, the minor version, then the compatible brands.
    for (size_t at = 16; at + 4 <= end; at += 4)
        if (heif_brand(bytes + at))
            return true;
    return false;
}

bool heif_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    HeifPicture picture;
    const bool decoded = heif_picture_decode(bytes, size, &picture, error) && decode_picture(picture, target, error);
    heif_picture_release(&picture);
    return decoded;
}
