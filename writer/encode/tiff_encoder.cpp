#include "writer/encode/tiff_encoder.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>

#include "writer/encode/file_buffer.h"

namespace {

constexpr uint32_t STRIP_BYTES = 64 * 1024;
constexpr float DOTS_PER_INCH = 96.0f;
// Headers, tags and the strip tables of any frame a host hands over fit
// in this beside the pixels.
constexpr size_t TABLES_BYTES = 64 * 1024;

}  // namespace

struct TiffEncoder {
    FrameGeometry geometry;
    uint32_t rows_per_strip;
    uint8_t* strip;     // one strip of top-down RGB rows
    FileBuffer file;
    size_t position;
    bool failed;        // libtiff reported an error for this frame
};

namespace {

TiffEncoder* of(thandle_t handle) { return static_cast<TiffEncoder*>(handle); }

// The client procedures: a file in memory, as libtiff expects of one.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t bytes)
{
    TiffEncoder* e = of(handle);
    const size_t size = e->file.size;
    if (bytes < 0 || e->position >= size)
        return 0;
    const size_t n = static_cast<size_t>(bytes) < size - e->position ? static_cast<size_t>(bytes) : size - e->position;
    memcpy(buffer, e->file.data + e->position, n);
    e->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t handle, void* buffer, tmsize_t bytes)
{
    TiffEncoder* e = of(handle);
    // A seek past the end leaves a gap, which reads as zeros.
    if (bytes < 0 || !file_buffer_write(&e->file, e->position, buffer, static_cast<size_t>(bytes)))
        return -1;
    e->position += static_cast<size_t>(bytes);
    return bytes;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    TiffEncoder* e = of(handle);
    const uint64_t base = whence == SEEK_CUR ? e->position : whence == SEEK_END ? e->file.size : 0;
    const uint64_t to = base + offset;
    if (to > INT32_MAX)
        return static_cast<toff_t>(-1);
    e->position = static_cast<size_t>(to);
    return to;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return of(handle)->file.size; }

int map_proc(thandle_t, void**, toff_t*) { return 0; }

void unmap_proc(thandle_t, void*, toff_t) {}

// libtiff's errors mark the frame failed; nothing is printed. Messages
// about no file of ours (a failed open's own) are dropped: the open's
// result says it.
void record_error(thandle_t handle, const char*, const char*, va_list)
{
    if (handle != nullptr)
        of(handle)->failed = true;
}

// Top-down RGB from the host's bottom-up BGR rows first .. first + count.
void fill_strip(const TiffEncoder* e, const uint8_t* rows, uint32_t first, uint32_t count)
{
    const FrameGeometry& g = e->geometry;
    const size_t row_bytes = static_cast<size_t>(g.width) * 3;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* in = rows + static_cast<size_t>(g.height - 1 - static_cast<int32_t>(first + i)) * g.stride;
        uint8_t* out = e->strip + i * row_bytes;
        for (size_t x = 0; x < row_bytes; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
}

bool set_tags(TIFF* tiff, const TiffEncoder* e)
{
    const FrameGeometry& g = e->geometry;
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(g.width)) &&
           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(g.height)) &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, e->rows_per_strip) &&
           TIFFSetField(tiff, TIFFTAG_XRESOLUTION, DOTS_PER_INCH) &&
           TIFFSetField(tiff, TIFFTAG_YRESOLUTION, DOTS_PER_INCH) &&
           TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

}  // namespace

uint32_t tiff_rows_per_strip(int32_t width)
{
    const uint64_t row_bytes = static_cast<uint64_t>(width) * 3;
    const uint64_t rows = row_bytes == 0 ? 1 : STRIP_BYTES / row_bytes;
    return rows == 0 ? 1 : static_cast<uint32_t>(rows);
}

TiffEncoder* tiff_encoder_create(const FrameGeometry& geometry)
{
    // libtiff's messages without a file of ours would go to its printing
    // handlers: ours take every one.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    TIFFSetErrorHandlerExt(record_error);
    TiffEncoder* e = static_cast<TiffEncoder*>(calloc(1, sizeof(TiffEncoder)));
    if (e == nullptr)
        return nullptr;
    e->geometry = geometry;
    const uint32_t frame_rows = static_cast<uint32_t>(geometry.height);
    e->rows_per_strip = tiff_rows_per_strip(geometry.width);
    if (e->rows_per_strip > frame_rows)
        e->rows_per_strip = frame_rows;
    const size_t row_bytes = static_cast<size_t>(geometry.width) * 3;
    e->strip = static_cast<uint8_t*>(malloc(row_bytes * e->rows_per_strip));
    // The pixels and the tables: the file of every frame, so no frame grows it.
    const size_t pixels = row_bytes * frame_rows;
    if (e->strip == nullptr || !file_buffer_reserve(&e->file, pixels + TABLES_BYTES)) {
        tiff_encoder_free(e);
        return nullptr;
    }
    return e;
}

size_t tiff_encode(TiffEncoder* e, const uint8_t* rows, const uint8_t** data)
{
    e->file.size = 0;
    e->position = 0;
    e->failed = false;
    // "m": no memory mapping of our memory file is tried.
    TIFF* tiff = TIFFClientOpen("frame", "wm", e, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                map_proc, unmap_proc);
    if (tiff == nullptr)
        return 0;
    bool written = set_tags(tiff, e);
    const uint32_t height = static_cast<uint32_t>(e->geometry.height);
    const size_t row_bytes = static_cast<size_t>(e->geometry.width) * 3;
    for (uint32_t first = 0, strip = 0; written && first < height; first += e->rows_per_strip, ++strip) {
        const uint32_t count = height - first < e->rows_per_strip ? height - first : e->rows_per_strip;
        fill_strip(e, rows, first, count);
        // Uncompressed, a strip is its raw bytes: libtiff hands them straight to the writer.
        written = TIFFWriteRawStrip(tiff, strip, e->strip, static_cast<tmsize_t>(row_bytes * count)) >= 0;
    }
    written = written && TIFFWriteDirectory(tiff) != 0;
    TIFFClose(tiff);
    if (!written || e->failed || e->file.size == 0)
        return 0;
    *data = e->file.data;
    return e->file.size;
}

void tiff_encoder_free(TiffEncoder* e)
{
    if (e == nullptr)
        return;
    free(e->strip);
    file_buffer_free(&e->file);
    free(e);
}
