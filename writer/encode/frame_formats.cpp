#include "writer/encode/frame_formats.h"

#include <libdeflate.h>

#include "writer/encode/gif_encoder.h"
#include "writer/encode/jpeg_encoder.h"
#include "writer/encode/png_encoder.h"
#include "writer/encode/tiff_encoder.h"
#include "writer/encode/webp_encoder.h"
#include "writer/encode/png_export.h"
#include "writer/settings/settings.h"
#include "writer/encode/export_memory.h"

namespace {

FrameBytes one_piece(const uint8_t* data, size_t size)
{
    FrameBytes bytes = {};
    bytes.part[0] = {data, size};
    bytes.count = 1;
    return bytes;
}

// BMP: the host's rows already are a BMP's pixel data, so a file is the
// headers, then the rows as they came; nothing is copied.
bool bmp_open(ExportEncoder* e, Status*)
{
    bmp_headers(e->geometry, e->bmp_headers);
    return true;
}

bool bmp_encode(ExportEncoder* e, const uint8_t* rows, FrameBytes* bytes, Status*)
{
    bytes->part[0] = {e->bmp_headers, BMP_HEADERS_SIZE};
    bytes->part[1] = {rows, e->geometry.frame_bytes};
    bytes->count = 2;
    return true;
}

void bmp_close(ExportEncoder*) {}

bool png_open(ExportEncoder* e, Status* status)
{
    // The compressor's memory comes through the platform table as well; no
    // compressor exists between exports, as libdeflate requires for this.
    libdeflate_set_memory_allocator(export_buffer_alloc, export_buffer_free);
    e->png = png_export_open(e->geometry, PngMemory{export_buffer_alloc, export_buffer_free}, status);
    return e->png != nullptr;
}

bool png_produce(void* context, FramePieceWrite write, void* file)
{
    ExportEncoder* e = static_cast<ExportEncoder*>(context);
    return png_export_stream(e->png, e->png_rows, PngWriter{write, file});
}

bool png_encode_frame(ExportEncoder* e, const uint8_t* rows, FrameBytes* bytes, Status* status)
{
    const uint8_t* file = nullptr;
    size_t size = 0;
    if (!png_export_frame(e->png, rows, &file, &size, status))
        return false;
    if (size != 0) {
        *bytes = one_piece(file, size);
        return true;
    }
    e->png_rows = rows;
    *bytes = FrameBytes{};
    bytes->producer = FrameProducer{png_produce, e};
    return true;
}

void png_close(ExportEncoder* e)
{
    png_export_close(e->png);
}

// The quality is Pos as it stands when the export begins: a later change of
// the setting does not reach this export.
bool jpeg_open(ExportEncoder* e, Status* status)
{
    const int32_t quality = Pos;
    const size_t capacity = jpeg_file_bound(e->geometry, quality);
    if (capacity == 0) {
        status_set(status, REASON_TOO_LARGE, "JPEG: a side over JPEG's limit");
        return false;
    }
    e->jpeg_file = static_cast<uint8_t*>(export_buffer_alloc(capacity));
    if (e->jpeg_file == nullptr) {
        status_set(status, REASON_NO_MEMORY, "JPEG: the file's buffer of %lu bytes",
                   static_cast<unsigned long>(capacity));
        return false;
    }
    e->jpeg = jpeg_encoder_create(e->geometry, quality, e->jpeg_file, capacity, status);
    return e->jpeg != nullptr;
}

bool jpeg_encode_frame(ExportEncoder* e, const uint8_t* rows, FrameBytes* bytes, Status* status)
{
    const size_t size = jpeg_encode(e->jpeg, rows, status);
    *bytes = one_piece(e->jpeg_file, size);
    return size != 0;
}

void jpeg_close(ExportEncoder* e)
{
    if (e->jpeg != nullptr)
        jpeg_encoder_free(e->jpeg);
    export_buffer_free(e->jpeg_file);
}

// A library's encoder as a row of the table: made at the open, one call a
// frame (the file's bytes stay in its handle until the next), freed at the
// close.
template <typename Encoder, Encoder* ExportEncoder::*handle, Encoder* (*create)(const FrameGeometry&, Status*),
          size_t (*encode)(Encoder*, const uint8_t*, const uint8_t**, Status*), void (*release)(Encoder*)>
struct LibraryFormat {
    static bool open(ExportEncoder* e, Status* status)
    {
        e->*handle = create(e->geometry, status);
        return e->*handle != nullptr;
    }
    static bool encode_frame(ExportEncoder* e, const uint8_t* rows, FrameBytes* bytes, Status* status)
    {
        const uint8_t* data = nullptr;
        const size_t size = encode(e->*handle, rows, &data, status);
        *bytes = one_piece(data, size);
        return size != 0;
    }
    static void close(ExportEncoder* e) { release(e->*handle); }
};

// The quality as for JPEG: Pos when the export begins.
WebpEncoder* webp_at_quality_setting(const FrameGeometry& geometry, Status* status)
{
    return webp_encoder_create(geometry, Pos, status);
}

using Tiff = LibraryFormat<TiffEncoder, &ExportEncoder::tiff, tiff_encoder_create, tiff_encode, tiff_encoder_free>;
using Gif = LibraryFormat<GifEncoder, &ExportEncoder::gif, gif_encoder_create, gif_encode, gif_encoder_free>;
using Webp =
    LibraryFormat<WebpEncoder, &ExportEncoder::webp, webp_at_quality_setting, webp_encode, webp_encoder_free>;

// In the order of FrameEncoding.
const FrameFormat frame_formats[] = {
    {bmp_open, bmp_encode, bmp_close},                  // bmp
    {png_open, png_encode_frame, png_close},            // png
    {jpeg_open, jpeg_encode_frame, jpeg_close},         // jpeg
    {Tiff::open, Tiff::encode_frame, Tiff::close},      // tiff
    {Gif::open, Gif::encode_frame, Gif::close},         // gif
    {Webp::open, Webp::encode_frame, Webp::close},      // webp
};
static_assert(sizeof frame_formats / sizeof frame_formats[0] == static_cast<size_t>(FrameEncoding::count),
              "one row per encoding");

}  // namespace

const FrameFormat& frame_format(FrameEncoding encoding)
{
    return frame_formats[static_cast<int>(encoding)];
}
