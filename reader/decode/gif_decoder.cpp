/*
 * Decodes the first image of a GIF held in memory and paints it as RGBA onto a canvas the size of
 * the logical screen. giflib pulls its bytes through a callback over a cursor, and the records are
 * walked up to the first image descriptor, which settles the canvas size and the palette before
 * the sink is prepared. The frame is then read whole into one index buffer, since interlaced rows
 * arrive out of order, and converted strip by strip. giflib only reads forward, so these steps
 * must keep their order.
 */
#include "reader/decode/gif_decoder.h"

#include <stdlib.h>
#include <string.h>

#include <gif_lib.h>

#include "reader/meta/exif_orientation.h"

namespace {

// The cursor read_input advances; at never passes size, because each read is cut to the bytes
// left.
struct GifInput {
    const uint8_t* bytes;
    size_t size, at;
};

int read_input(GifFileType* gif, GifByteType* out, int wanted)
{
    GifInput* input = static_cast<GifInput*>(gif->UserData);
    const size_t left = input->size - input->at;
    // With 100 bytes, at 90 and 20 wanted, 10 are copied and returned; giflib takes the short
    // count as a read error.
    const size_t count = static_cast<size_t>(wanted) < left ? static_cast<size_t>(wanted) : left;
    memcpy(out, input->bytes + input->at, count);
    input->at += count;
    return static_cast<int>(count);
}

// Owns the giflib handle and the index buffer, so each early return in gif_decode releases both.
struct GifFile {
    GifFileType* gif = nullptr;
    uint8_t* indices = nullptr;
    ~GifFile()
    {
        free(indices);
        if (gif) {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    }
};

// Returns false in every case, so a caller can report and leave in one statement. GifErrorString
// gives null for a code it does not know, which %s must not receive.
bool failed(int code, const char* step, DecodeError* error)
{
    const char* text = GifErrorString(code);
    decode_error_set(error, "giflib: %s: %s", step, text ? text : "error");
    return false;
}

// The first image's descriptor and the transparent index of the graphic
// control extension before it (-1: none).
bool read_to_first_image(GifFileType* gif, int* transparent, DecodeError* error)
{
    *transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return failed(gif->Error, "record", error);
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                return failed(gif->Error, "image descriptor", error);
            return true;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            decode_error_set(error, "giflib: no image in the file");
            return false;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            decode_error_set(error, "giflib: an unknown record");
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return failed(gif->Error, "extension", error);
        // block[0] is the data length; flags, two delay bytes and the transparent index follow.
        // Flags 0x09 with index 5 give 5; a later extension with bit 0 clear sets -1 again.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            *transparent = (block[1] & 1) ? block[4] : -1;
        // The remaining sub-blocks must be read up to the null block, or the next record type
        // would be taken from the middle of this extension.
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return failed(gif->Error, "extension data", error);
    }
}

// The frame's colour indices, rows in picture order whether interlaced or not.
bool read_indices(GifFileType* gif, uint8_t* indices, uint32_t width, uint32_t height, DecodeError* error)
{
    // For 10 rows the passes fill 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. In a short
    // picture a pass may have no row and reads nothing.
    static const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    const bool interlaced = gif->Image.Interlace;
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (uint32_t y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1)
            if (DGifGetLine(gif, indices + static_cast<size_t>(y) * width, static_cast<int>(width)) == GIF_ERROR)
                return failed(gif->Error, "image data", error);
    return true;
}

}  // namespace

bool gif_recognises(const uint8_t* bytes, size_t size)
{
    return size >= 6 && (memcmp(bytes, "GIF87a", 6) == 0 || memcmp(bytes, "GIF89a", 6) == 0);
}

bool gif_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    // giflib keeps a pointer to this cursor, so it is declared before file and outlives the
    // handle.
    GifInput input = {bytes, size, 0};
    GifFile file;
    int code = 0;
    file.gif = DGifOpen(&input, read_input, &code);
    if (!file.gif)
        return failed(code, "header", error);
    GifFileType* gif = file.gif;
    int transparent = -1;
    if (!read_to_first_image(gif, &transparent, error))
        return false;
    const GifImageDesc& frame = gif->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
        decode_error_set(error, "giflib: an image without pixels");
        return false;
    }
    const uint32_t frame_width = static_cast<uint32_t>(frame.Width), frame_height = static_cast<uint32_t>(frame.Height);
    uint32_t left = static_cast<uint32_t>(frame.Left), top = static_cast<uint32_t>(frame.Top);
    // As browsers show it: the logical screen, the frame clipped to it; a
    // first frame larger than the screen (or a screen of no size) becomes
    // the screen, placed at its corner.
    uint32_t width = gif->SWidth > 0 ? static_cast<uint32_t>(gif->SWidth) : 0;
    uint32_t height = gif->SHeight > 0 ? static_cast<uint32_t>(gif->SHeight) : 0;
    // One side too large replaces both: a 100x50 screen with a 120x40 frame becomes 120x40.
    if (frame_width > width || frame_height > height) {
        width = frame_width;
        height = frame_height;
        left = top = 0;
    }

    // All 256 entries are filled, so any index byte can be looked up without a range check, even
    // with a 4-colour table.
    uint8_t palette[256][4];
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = palette[i];
        if (!map) {
            entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
        } else if (i < map->ColorCount) {
            entry[0] = map->Colors[i].Red;
            entry[1] = map->Colors[i].Green;
            entry[2] = map->Colors[i].Blue;
        } else {
            entry[0] = entry[1] = entry[2] = 0;
        }
        entry[3] = i == transparent ? 0 : 255;
    }

    RowSink* sink = prepare_sink(target, {width, height, EXIF_ORIENTATION_NONE, {nullptr, 0, COLOUR_SOURCE_RGB,
                                                                                 COLOUR_ORDER_RGB}},
                                 error);
    if (!sink)
        return false;
    // Both sides come from 16-bit fields, so the product is at most 65535 * 65535 = 4294836225,
    // which still fits 32 bits.
    file.indices = static_cast<uint8_t*>(malloc(static_cast<size_t>(frame_width) * frame_height));
    if (!file.indices) {
        decode_error_set(error, "no memory for the frame's %ux%u pixels", frame_width, frame_height);
        return false;
    }
    if (!read_indices(gif, file.indices, frame_width, frame_height, error))
        return false;
    const uint8_t* indices = file.indices;
    return fill_in_strips(sink, PIXELS_RGBA32, error, [&](const RowBatch& batch) {
        for (uint32_t i = 0; i < batch.count; ++i) {
            const uint32_t y = batch.first_row + i;
            uint8_t* row = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
            memset(row, 0, static_cast<size_t>(width) * 4);
            if (y < top || y - top >= frame_height)
                continue;
            // Without this test, width - left below would wrap for a frame lying wholly right of
            // the screen.
            if (left >= width)
                continue;
            const uint8_t* in = indices + static_cast<size_t>(y - top) * frame_width;
            uint8_t* out = row + static_cast<size_t>(left) * 4;
            // A 50-pixel frame at left 80 on a 100-pixel canvas shows 20 pixels.
            const uint32_t visible = width - left < frame_width ? width - left : frame_width;
            for (uint32_t x = 0; x < visible; ++x)
                memcpy(out + x * 4, palette[in[x]], 4);
        }
        return true;
    });
}
