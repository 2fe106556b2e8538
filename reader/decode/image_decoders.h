// The reader's own decoders (JPEG, PNG, WebP, GIF, TIFF, BMP, ICO/CUR, and
// HEIF's HEIC and AVIF)
// and the table that picks one by the file's first bytes, never by its
// name. Each is bytes in, rows into the handle's pixels out through a row
// sink: no file I/O, no platform call, so they compile natively and fuzz.
// Only files no decoder here recognises go to GDI+ (gdiplus_decoder.h):
// metafiles, and PNG on a processor without SSE2.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/colour/colour_transform.h"
#include "reader/pixels/pixel_turn.h"

// The colour space the file declares for the numbers the decoder writes.
struct PictureColour {
    const uint8_t* profile;   // its embedded ICC profile, read only until prepare
                              // returns; null: the numbers are sRGB's
    size_t profile_size;
    ColourSource source;      // what the decoder's rows hold (grey: in every channel)
    ColourOrder order;        // the order they put red, green and blue in
};

// What a decoder knows once it has read the file's header.
struct PictureInfo {
    uint32_t width, height;   // as stored
    int orientation;          // EXIF 1..8, or EXIF_ORIENTATION_NONE
    PictureColour colour;     // left zero: no profile
};

// What a decoder asks of its caller: the sink for the picture once its
// size, orientation and colour are known, or null to end the decode (too
// large, no room for its pixels or its colour conversion). The sink
// converts the colour itself when the profile asks for it
// (sink->colour.convert set); a decoder may then choose a layout of 4
// bytes a pixel, which it converts where the rows lie.
struct PixelTarget {
    RowSink* (*prepare)(PixelTarget* target, const PictureInfo& info);
};

// Why a decode ended without a picture, in the library's words where it
// gave some: kept for tests, never shown.
struct DecodeError {
    char text[200];
};

struct ImageDecoder {
    const char* name;
    // Whether the file's first bytes are this decoder's format.
    bool (*recognises)(const uint8_t* bytes, size_t size);
    // Decodes the whole file into the target's sink: true once every row is
    // in place. On false the sink holds nothing meaningful. Library errors
    // end here; nothing is printed and nothing exits.
    bool (*decode)(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
    // Its library runs SSE2 code without asking the processor first.
    bool needs_sse2;
};

// The decoder for the file's first bytes; null for a file none of them
// recognises.
const ImageDecoder* image_decoder_for(const uint8_t* bytes, size_t size);

// The decoders, for tests that drive one directly.
extern const ImageDecoder jpeg_decoder;
extern const ImageDecoder png_decoder;
extern const ImageDecoder webp_decoder;
extern const ImageDecoder gif_decoder;
extern const ImageDecoder tiff_decoder;
extern const ImageDecoder ico_decoder;
extern const ImageDecoder bmp_decoder;
extern const ImageDecoder heif_decoder;

// The target's sink for the picture; null, with the reason in error, when
// the target has no room for it.
RowSink* prepare_sink(PixelTarget* target, const PictureInfo& info, DecodeError* error);

// Sets error's text from a format and its arguments, cut to fit.
void decode_error_set(DecodeError* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The picture's stored rows top to bottom, SINK_STRIP_ROWS at a time: the
// sink's rows for each strip, which fill(batch) writes, then turned into
// place. False, with the reason in error, when the sink has no room or
// fill returns false (having set the reason itself).
template <typename Fill> bool fill_in_strips(RowSink* sink, PixelLayout layout, DecodeError* error, Fill fill)
{
    for (uint32_t first = 0; first < sink->height;) {
        const uint32_t left = sink->height - first;
        const uint32_t count = left < SINK_STRIP_ROWS ? left : SINK_STRIP_ROWS;
        RowBatch batch;
        if (!row_sink_rows(sink, layout, first, count, &batch)) {
            decode_error_set(error, "no room for a strip of rows");
            return false;
        }
        if (!fill(batch))
            return false;
        if (!row_sink_commit(sink, batch)) {
            decode_error_set(error, "no room for a strip of converted rows");
            return false;
        }
        first += count;
    }
    return true;
}
