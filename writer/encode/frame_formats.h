// The formats an export can write, one row each of a static table: what a
// format makes once per export, how it encodes one frame of the host's rows,
// and what it releases. The loop picks the row once, by extension.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/bmp_encoder.h"
#include "writer/encode/frame_bytes.h"
#include "writer/encode/frame_geometry.h"
#include "writer/naming/image_format.h"

struct JpegEncoder;
struct TiffEncoder;
struct GifEncoder;
struct WebpEncoder;
struct PngExport;

// Everything one export's format holds between frames. Each format uses
// its own members; all start empty.
struct ExportEncoder {
    FrameGeometry geometry = {};
    uint8_t bmp_headers[BMP_HEADERS_SIZE] = {};
    PngExport* png = nullptr;
    const uint8_t* png_rows = nullptr;      // the frame being streamed
    JpegEncoder* jpeg = nullptr;
    uint8_t* jpeg_file = nullptr;
    TiffEncoder* tiff = nullptr;
    GifEncoder* gif = nullptr;
    WebpEncoder* webp = nullptr;
};

struct FrameFormat {
    // Once per export; false when the export cannot start. close runs
    // after a failed open too.
    bool (*open)(ExportEncoder* e);
    bool (*encode)(ExportEncoder* e, const uint8_t* rows, FrameBytes* bytes);
    void (*close)(ExportEncoder* e);
};

const FrameFormat& frame_format(FrameEncoding encoding);
