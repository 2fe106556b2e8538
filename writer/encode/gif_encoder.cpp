/*
 * Turns one frame of host rows into a complete GIF in memory. gif_encode fits a palette to the
 * frame, maps the rows to indices against it, then has giflib compress them; giflib's output comes
 * back through append into the handle's file buffer. The working memory is sized at create for one
 * geometry and overwritten by each frame.
 */
#include "writer/encode/gif_encoder.h"

#include <stdlib.h>

#include <gif_lib.h>

#include "writer/encode/file_buffer.h"
#include "writer/encode/gif_quantiser.h"

namespace {

constexpr int32_t GIF_MAX_SIDE = 65535;
constexpr int COLOUR_RESOLUTION = 8;

}  // namespace

struct GifEncoder {
    FrameGeometry geometry;
    GifQuantiser* quantiser;
    int32_t* errors;
    uint8_t* indices;   // top-down, width bytes a row
    FileBuffer file;
};

namespace {

// giflib's writer: the bytes go after those before them.
int append(GifFileType* gif, const GifByteType* data, int bytes)
{
    GifEncoder* e = static_cast<GifEncoder*>(gif->UserData);
    // giflib takes a count short of the one it asked for as a write error, so a buffer that cannot
    // grow ends as a failed frame.
    return bytes >= 0 && file_buffer_append(&e->file, data, static_cast<size_t>(bytes)) ? bytes : 0;
}

// GIF's colour table holds a power of two of colours, at least 2.
int table_bits(int colours)
{
    // Five colours give 3 bits, a table of 8; a single colour still gives 1 bit, a table of 2.
    int bits = 1;
    while ((1 << bits) < colours)
        ++bits;
    return bits;
}

}  // namespace

GifEncoder* gif_encoder_create(const FrameGeometry& geometry)
{
    if (geometry.width > GIF_MAX_SIDE || geometry.height > GIF_MAX_SIDE)
        return nullptr;
    const size_t error_bytes = gif_error_rows_bytes(geometry.width);
    if (error_bytes == 0)
        return nullptr;
    // Zeroed memory lets gif_encoder_free run on a half-built handle: pointers not yet set are
    // null and the file buffer is empty.
    GifEncoder* e = static_cast<GifEncoder*>(calloc(1, sizeof(GifEncoder)));
    if (e == nullptr)
        return nullptr;
    e->geometry = geometry;
    const size_t pixels = static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height);
    e->quantiser = static_cast<GifQuantiser*>(malloc(sizeof(GifQuantiser)));
    e->errors = static_cast<int32_t*>(malloc(error_bytes));
    e->indices = static_cast<uint8_t*>(malloc(pixels));
    // LZW of 8-bit indices stays within about a byte a pixel; a frame that
    // needs more grows the buffer once.
    if (e->quantiser == nullptr || e->errors == nullptr || e->indices == nullptr ||
        !file_buffer_reserve(&e->file, pixels + pixels / 8 + 4096)) {
        gif_encoder_free(e);
        return nullptr;
    }
    return e;
}

size_t gif_encode(GifEncoder* e, const uint8_t* rows, const uint8_t** data)
{
    const FrameGeometry& g = e->geometry;
    GifPalette palette;
    gif_fit_palette(rows, g, e->quantiser, &palette);
    gif_map_frame(rows, g, palette, e->quantiser, e->errors, e->indices);

    const int bits = table_bits(palette.count);
    GifColorType colours[GIF_MAX_COLOURS] = {};
    for (int i = 0; i < palette.count; ++i)
        colours[i] = {palette.rgb[i][0], palette.rgb[i][1], palette.rgb[i][2]};
    // giflib wants a count of exactly 1 << bits, so the entries past palette.count stay black and
    // no index refers to them.
    ColorMapObject map = {1 << bits, bits, false, colours};

    e->file.size = 0;
    int error = 0;
    GifFileType* gif = EGifOpen(e, append, &error);
    if (gif == nullptr)
        return 0;
    // The indices have no row padding, so one EGifPutLine call takes the whole image.
    const bool written =
        EGifPutScreenDesc(gif, g.width, g.height, COLOUR_RESOLUTION, 0, &map) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, g.width, g.height, false, nullptr) == GIF_OK &&
        EGifPutLine(gif, e->indices, g.width * g.height) == GIF_OK;
    // The close writes the trailer and frees giflib's memory either way.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // The data pointer is handed out only after the close, since any append up to the trailer may
    // move the block.
    if (!written || !closed || e->file.size == 0)
        return 0;
    *data = e->file.data;
    return e->file.size;
}

void gif_encoder_free(GifEncoder* e)
{
    if (e == nullptr)
        return;
    free(e->quantiser);
    free(e->errors);
    free(e->indices);
    file_buffer_free(&e->file);
    free(e);
}
