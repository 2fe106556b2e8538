#include "reader/decode/tiff_decoder.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tiffio.h>

#include "reader/meta/exif_orientation.h"

namespace {

// No single block libtiff asks for may be larger: the largest picture the
// reader opens takes 256 MiB of pixels.
constexpr tmsize_t LARGEST_ALLOCATION = static_cast<tmsize_t>(256) << 20;

struct MemoryFile {
    const uint8_t* bytes;
    size_t size;
    uint64_t at;
};

// What libtiff reported while it read the file.
struct TiffReport {
    DecodeError* error;
    bool heap_failed;
};

tmsize_t read_file(thandle_t handle, void* out, tmsize_t wanted)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    if (wanted <= 0 || file->at >= file->size)
        return 0;
    const uint64_t left = file->size - file->at;
    const uint64_t count = static_cast<uint64_t>(wanted) < left ? static_cast<uint64_t>(wanted) : left;
    memcpy(out, file->bytes + file->at, static_cast<size_t>(count));
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t write_file(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_file(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->at;
    else if (whence == SEEK_END)
        base = file->size;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    file->at = base + offset;
    return file->at;
}

int close_file(thandle_t) { return 0; }

toff_t file_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// The bytes are in memory already: libtiff reads strips straight from them.
int map_file(thandle_t handle, void** base, toff_t* size)
{
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(file->bytes);
    *size = file->size;
    return 1;
}

void unmap_file(thandle_t, void*, toff_t) {}

// libtiff goes on past some failed allocations (a tag it could not store
// is left out, so a profile could go missing): its messages for them.
bool tells_of_heap(const char* text)
{
    return strstr(text, "alloc") || strstr(text, "memory") || strstr(text, "Memory") || strstr(text, "No space");
}

// The first error is the one that explains the failure.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    TiffReport* report = static_cast<TiffReport*>(user);
    char text[sizeof report->error->text];
    vsnprintf(text, sizeof text, format, args);
    if (tells_of_heap(text))
        report->heap_failed = true;
    if (!report->error->text[0])
        decode_error_set(report->error, "libtiff: %s: %s", module ? module : "", text);
    return 1;   // handled: libtiff's own handlers stay silent
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffFile {
    TIFFOpenOptions* options = nullptr;
    TIFF* tif = nullptr;
    uint8_t* strip = nullptr;
    uint32_t* raster = nullptr;
    ~TiffFile()
    {
        free(raster);
        if (strip)
            _TIFFfree(strip);
        if (tif)
            TIFFClose(tif);
        TIFFOpenOptionsFree(options);
    }
};

// What the first image holds, as far as the choice of path needs.
struct TiffImage {
    uint32_t width, height;
    uint16_t bits, samples, photometric, planar, format, inkset, orientation;
    uint16_t colours;       // the colour samples of a pixel (1, 3 or 4) on the strip path
    bool alpha, associated;
    bool lab;               // 8-bit CIELab, converted by the sink's colour transform
    const uint16_t* map[3]; // an 8-bit palette's red, green and blue, 16 bits each
    uint32_t map_scale;     // 256: 16-bit entries; 1: a writer's 8-bit ones
    bool own_path;          // read strip by strip and converted here
};

bool read_image(TIFF* tif, TiffImage* image)
{
    *image = TiffImage{};
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image->width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image->height))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &image->bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &image->samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &image->planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &image->format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &image->inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &image->orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &image->photometric))
        image->photometric = image->samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    switch (image->photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: image->colours = 1; break;
    case PHOTOMETRIC_RGB: image->colours = 3; break;
    case PHOTOMETRIC_SEPARATED: image->colours = image->inkset == INKSET_CMYK ? 4 : 0; break;
    // 8-bit CIELab through Little CMS, as colour-managed readers show it.
    case PHOTOMETRIC_CIELAB:
        image->lab = image->bits == 8;
        image->colours = image->lab ? 3 : 0;
        break;
    // 8-bit palettes here, for their alpha (libtiff's conversion drops it).
    case PHOTOMETRIC_PALETTE:
        image->colours = image->bits == 8 &&
                                 TIFFGetField(tif, TIFFTAG_COLORMAP, &image->map[0], &image->map[1], &image->map[2])
                             ? 1
                             : 0;
        break;
    default: image->colours = 0; break;
    }
    if (image->map[0]) {
        // As libtiff reads them: entries all below 256 were written as 8 bits.
        image->map_scale = 1;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 256; ++i)
                if (image->map[k][i] > 255)
                    image->map_scale = 256;
    }
    if (extra_count > 0 && extra && image->colours != 4 && image->samples > image->colours) {
        image->alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
        image->associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    image->own_path = image->colours != 0 && image->samples >= image->colours && !TIFFIsTiled(tif) &&
                      image->format == SAMPLEFORMAT_UINT && (image->bits == 8 || (image->bits == 16 && image->colours != 4)) &&
                      (image->planar == PLANARCONFIG_CONTIG || image->samples == 1) &&
                      compression != COMPRESSION_OJPEG;
    return true;
}

// What the profile describes: the numbers the rows will hold.
ColourSource colour_source(const TiffImage& image)
{
    if (image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE)
        return COLOUR_SOURCE_GREY;
    if (image.lab)
        return COLOUR_SOURCE_LAB;
    return image.own_path && image.colours == 4 ? COLOUR_SOURCE_CMYK : COLOUR_SOURCE_RGB;
}

// A profile only where the rows hold the numbers it describes: libtiff's
// own conversion has turned CMYK and CIELab into RGB already.
bool profile_applies(const TiffImage& image)
{
    return image.own_path || image.photometric == PHOTOMETRIC_RGB || image.photometric == PHOTOMETRIC_PALETTE ||
           image.photometric == PHOTOMETRIC_YCBCR || image.photometric == PHOTOMETRIC_MINISBLACK ||
           image.photometric == PHOTOMETRIC_MINISWHITE;
}

inline uint32_t unpremultiply(uint32_t c, uint32_t a, uint32_t max)
{
    if (a == 0)
        return 0;
    const uint32_t straight = (c * max + a / 2) / a;
    return straight > max ? max : straight;
}

// One stored row of 8- or 16-bit samples into 4 samples a pixel (RGBA, or
// CMYK as stored), of the same width.
template <typename Sample> void convert_row(const TiffImage& image, const uint8_t* in, uint8_t* out_bytes)
{
    const uint32_t max = sizeof(Sample) == 1 ? 255 : 65535;
    const uint16_t step = image.samples;
    Sample* out = reinterpret_cast<Sample*>(out_bytes);
    for (uint32_t x = 0; x < image.width; ++x, in += step * sizeof(Sample), out += 4) {
        Sample s[4] = {};
        memcpy(s, in, (image.samples < 4 ? image.samples : 4) * sizeof(Sample));
        if (image.colours == 4) {
            memcpy(out, s, sizeof s);
            continue;
        }
        uint32_t r = s[0], g = s[0], b = s[0];
        if (image.map[0]) {
            // The high byte: exact for entries written as v * 257 and as
            // v * 256 alike, as every reader takes them.
            r = image.map[0][s[0]] / image.map_scale;
            g = image.map[1][s[0]] / image.map_scale;
            b = image.map[2][s[0]] / image.map_scale;
        } else if (image.lab) {
            g = s[1] ^ 0x80u;   // TIFF's signed a* and b* as ICC's offset ones
            b = s[2] ^ 0x80u;
        } else if (image.colours == 1 && image.photometric == PHOTOMETRIC_MINISWHITE)
            r = g = b = max - s[0];
        else if (image.colours == 3)
            g = s[1], b = s[2];
        const uint32_t a = image.alpha ? s[image.colours] : max;
        if (image.associated && a < max && !image.lab) {
            r = unpremultiply(r, a, max);
            g = unpremultiply(g, a, max);
            b = unpremultiply(b, a, max);
        }
        out[0] = static_cast<Sample>(r);
        out[1] = static_cast<Sample>(g);
        out[2] = static_cast<Sample>(b);
        out[3] = static_cast<Sample>(a);
    }
}

// The strips' rows, each as stored or converted to 4 samples a pixel.
bool read_strips(TiffFile& file, const TiffImage& image, RowSink* sink, DecodeError* error)
{
    TIFF* tif = file.tif;
    uint32_t rows_per_strip = image.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0 || rows_per_strip > image.height)
        rows_per_strip = image.height;
    const tmsize_t row_bytes = TIFFScanlineSize(tif);
    const tmsize_t strip_bytes = TIFFStripSize(tif);
    const uint64_t wanted_row = static_cast<uint64_t>(image.width) * image.samples * (image.bits / 8);
    if (row_bytes <= 0 || strip_bytes <= 0 || static_cast<uint64_t>(row_bytes) < wanted_row ||
        static_cast<uint64_t>(strip_bytes) < static_cast<uint64_t>(row_bytes) * rows_per_strip) {
        decode_error_set(error, "libtiff: strips that do not hold their rows");
        return false;
    }
    // The strip buffer is ours, outside libtiff's own bound.
    if (strip_bytes > LARGEST_ALLOCATION) {
        decode_error_set(error, "libtiff: a strip of %lld bytes", static_cast<long long>(strip_bytes));
        return false;
    }
    file.strip = static_cast<uint8_t*>(_TIFFmalloc(strip_bytes));
    if (!file.strip) {
        decode_error_set(error, "no memory for a strip of %lld bytes", static_cast<long long>(strip_bytes));
        return false;
    }
    // As stored where the sink takes the layout itself.
    PixelLayout direct = PIXEL_LAYOUTS;
    if (image.bits == 8 && image.colours == 3 && image.samples == 3 && !image.lab)
        direct = PIXELS_RGB24;
    else if (image.bits == 8 && image.colours == 3 && image.samples == 4 && image.alpha && !image.associated &&
             !image.lab)
        direct = PIXELS_RGBA32;
    else if (image.colours == 4 && image.samples == 4)
        direct = PIXELS_CMYK32;
    const PixelLayout converted = image.colours == 4 ? PIXELS_CMYK32 : image.bits == 16 ? PIXELS_RGBA64 : PIXELS_RGBA32;
    uint32_t strip = UINT32_MAX;
    for (uint32_t first = 0; first < image.height; first += rows_per_strip) {
        strip = TIFFComputeStrip(tif, first, 0);
        const uint32_t rows = image.height - first < rows_per_strip ? image.height - first : rows_per_strip;
        const tmsize_t got = TIFFReadEncodedStrip(tif, strip, file.strip, static_cast<tmsize_t>(row_bytes) * rows);
        if (got < row_bytes * static_cast<tmsize_t>(rows)) {
            if (!error->text[0])
                decode_error_set(error, "libtiff: strip %u is short", strip);
            return false;
        }
        if (direct != PIXEL_LAYOUTS) {
            if (!row_sink_put(sink, direct, first, rows, file.strip, row_bytes)) {
                decode_error_set(error, "no room for a strip of converted rows");
                return false;
            }
            continue;
        }
        for (uint32_t done = 0; done < rows;) {
            const uint32_t count = rows - done < SINK_STRIP_ROWS ? rows - done : SINK_STRIP_ROWS;
            RowBatch batch;
            if (!row_sink_rows(sink, converted, first + done, count, &batch)) {
                decode_error_set(error, "no room for a strip of rows");
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* in = file.strip + static_cast<size_t>(done + i) * static_cast<size_t>(row_bytes);
                uint8_t* out = batch.first + static_cast<ptrdiff_t>(i) * batch.stride;
                if (image.bits == 8)
                    convert_row<uint8_t>(image, in, out);
                else
                    convert_row<uint16_t>(image, in, out);
            }
            if (!row_sink_commit(sink, batch)) {
                decode_error_set(error, "no room for a strip of converted rows");
                return false;
            }
            done += count;
        }
    }
    return true;
}

// libtiff's RGBA conversion of the whole picture, rows as stored (the
// sink turns them), alpha made straight again.
bool read_rgba(TiffFile& file, const TiffImage& image, RowSink* sink, DecodeError* error)
{
    char message[1024] = "";
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(file.tif, message) || !TIFFRGBAImageBegin(&rgba, file.tif, 1, message)) {
        if (!error->text[0])
            decode_error_set(error, "libtiff: %s", message);
        return false;
    }
    rgba.req_orientation = rgba.orientation;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    file.raster = static_cast<uint32_t*>(malloc(pixels * 4));
    bool read = file.raster && TIFFRGBAImageGet(&rgba, file.raster, image.width, image.height);
    TIFFRGBAImageEnd(&rgba);
    if (!read) {
        if (!error->text[0])
            decode_error_set(error, file.raster ? "libtiff: the RGBA conversion failed" : "no memory for the picture");
        return false;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(file.raster);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bytes + i * 4;
        if (p[3] != 255)
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>(unpremultiply(p[k], p[3], 255));
    }
    if (!row_sink_put(sink, PIXELS_RGBA32, 0, image.height, bytes, static_cast<ptrdiff_t>(image.width) * 4)) {
        decode_error_set(error, "no room for a strip of converted rows");
        return false;
    }
    return true;
}

}  // namespace

bool tiff_recognises(const uint8_t* bytes, size_t size)
{
    if (size < 4)
        return false;
    return (bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
           (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43));
}

bool tiff_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error)
{
    DecodeError ignored = {};
    if (!error)
        error = &ignored;
    // Errors reported outside an open file must not reach libtiff's
    // default handlers, which print.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffFile file;
    file.options = TIFFOpenOptionsAlloc();
    if (!file.options) {
        decode_error_set(error, "libtiff: no memory for its options");
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(file.options, LARGEST_ALLOCATION);
    TiffReport report = {error, false};
    TIFFOpenOptionsSetErrorHandlerExtR(file.options, on_error, &report);
    TIFFOpenOptionsSetWarningHandlerExtR(file.options, on_warning, nullptr);
    MemoryFile memory = {bytes, size, 0};
    file.tif = TIFFClientOpenExt("TIFF", "r", &memory, read_file, write_file, seek_file, close_file, file_size,
                                 map_file, unmap_file, file.options);
    TiffImage image;
    if (!file.tif || report.heap_failed || !read_image(file.tif, &image)) {
        if (!error->text[0])
            decode_error_set(error, "libtiff: not a readable TIFF");
        return false;
    }
    uint32_t profile_size = 0;
    void* profile = nullptr;
    if (!profile_applies(image) || !TIFFGetField(file.tif, TIFFTAG_ICCPROFILE, &profile_size, &profile))
        profile = nullptr;
    const int orientation = image.orientation >= 1 && image.orientation <= 8 ? image.orientation : EXIF_ORIENTATION_NONE;
    const PictureInfo info = {image.width, image.height, orientation,
                              {static_cast<const uint8_t*>(profile), profile ? profile_size : 0, colour_source(image),
                               COLOUR_ORDER_RGB}};
    RowSink* sink = prepare_sink(target, info, error);
    if (!sink)
        return false;
    const bool read = image.own_path ? read_strips(file, image, sink, error) : read_rgba(file, image, sink, error);
    if (read && report.heap_failed) {
        decode_error_set(error, "libtiff ran out of memory while it read the picture");
        return false;
    }
    return read;
}
