#include "reader/decode/image_decoders.h"

#include <stdarg.h>
#include <stdio.h>

#include "reader/decode/bmp_decoder.h"
#include "reader/decode/heif_decoder.h"
#include "reader/decode/gif_decoder.h"
#include "reader/decode/ico_decoder.h"
#include "reader/decode/jpeg_decoder.h"
#include "reader/decode/png_decoder.h"
#include "reader/decode/tiff_decoder.h"
#include "reader/decode/webp_decoder.h"

const ImageDecoder jpeg_decoder = {"JPEG", jpeg_recognises, jpeg_decode, false};
// libspng's defilters are SSE2 code it runs without asking.
const ImageDecoder png_decoder = {"PNG", png_recognises, png_decode, true};
const ImageDecoder webp_decoder = {"WebP", webp_recognises, webp_decode, false};
const ImageDecoder bmp_decoder = {"BMP", bmp_recognises, bmp_decode, false};
const ImageDecoder gif_decoder = {"GIF", gif_recognises, gif_decode, false};
const ImageDecoder tiff_decoder = {"TIFF", tiff_recognises, tiff_decode, false};
// An icon's entries may be PNGs.
const ImageDecoder ico_decoder = {"ICO", ico_recognises, ico_decode, true};
// libde265 and dav1d choose their vector code by their own processor checks.
const ImageDecoder heif_decoder = {"HEIF", heif_recognises, heif_decode, false};

namespace {

// Each recognises its own signature; a DIB without a file header, the
// least distinct, is tried last.
const ImageDecoder* const decoders[] = {&jpeg_decoder, &png_decoder, &webp_decoder, &gif_decoder,
                                        &tiff_decoder, &ico_decoder, &heif_decoder, &bmp_decoder};

}  // namespace

const ImageDecoder* image_decoder_for(const uint8_t* bytes, size_t size)
{
    if (!bytes)
        return nullptr;
    for (const ImageDecoder* decoder : decoders)
        if (decoder->recognises(bytes, size))
            return decoder;
    return nullptr;
}

RowSink* prepare_sink(PixelTarget* target, const PictureInfo& info, DecodeError* error)
{
    RowSink* sink = target->prepare(target, info);
    if (!sink)
        decode_error_set(error, "no room for %ux%u pixels", info.width, info.height);
    return sink;
}

void decode_error_set(DecodeError* error, const char* format, ...)
{
    if (!error)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(error->text, sizeof error->text, format, args);
    va_end(args);
}
