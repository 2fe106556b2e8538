// Measures the reader against what it replaces and what it is built on, in
// one 32-bit process, and prints each target as a ratio:
//   - the reader: Kesmond.aui through its table, open + info + close;
//   - the bare library decode of the same file: the file read into memory
//     as the reader reads it, decoded into a fresh buffer by libjpeg-turbo
//     (jpeg_* API, BGRX, the accurate DCT), libspng (RGBA8 or RGB8) or
//     libwebp (BGRA), giflib (DGifSlurp, its indices expanded to BGRA),
//     libtiff (its strips read into one buffer, as stored) or, for BMP,
//     a copy of the rows into a BGRA buffer, the buffer freed;
//   - the bare GDI+ decode: GdipCreateBitmapFromFile and a lock of its
//     pixels as 32-bit ARGB into the host's buffer, reused;
//   - optionally the reader of before (--old-reader), as "today".
// Repetitions run the paths back to back in an order that turns with each
// repetition; figures are medians in ms, ratios medians of the ratios of
// one repetition. Then frame reads: a handle read again at once against a
// plain memcpy of its bytes, and handles read in turn with more of them
// than the view budget holds (each read maps its view again).
//   reader_bench DIST_DIR WORK_DIR [--reps N] [--reps-large N] [--old-reader FILE.aui] PICTURE...
// Each PICTURE is a file from bench/reader_pictures.py; its name says what
// it is (photo_WxH[_prog|_rgba|_lossless|_orient6].ext).
#include <windows.h>
#include <gdiplus.h>

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <spng.h>
#include <webp/decode.h>

#include "bench_support.h"
#include "host/input_plugin.h"

using namespace Gdiplus;
using bench::add_target;
using bench::median;
using bench::now_ms;
using bench::print_targets;
using bench::strf;

namespace {

// An empty vector stands for every failure here, and for an empty file too; library_ms() tests for
// it before it calls a decoder.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size = {};
    GetFileSizeEx(f, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // The whole file comes in one read. A short count clears the buffer, so a decoder is not timed
    // on half a file.
    if (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
        bytes.clear();
    CloseHandle(f);
    return bytes;
}

// libjpeg knows only base, through cinfo.err. It must stay the first member, because
// jpeg_error_exit() casts that pointer back to the whole struct to reach escape.
struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf escape;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in the setjmp branch of decode_jpeg(), so one bad picture costs a message and not the
// run.
void jpeg_error_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->escape, 1);
}

bool decode_jpeg(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_error_exit;
    // The pointer itself is volatile because it is assigned after setjmp. Without that its value
    // would be indeterminate after a longjmp, and the free in the error branch could get a stale
    // pointer.
    uint8_t* volatile pixels = nullptr;
    // This has to be armed before the first libjpeg call that can fail. An error in a later step
    // comes back here with a nonzero value and frees what was made so far.
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&cinfo);
        free(pixels);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Both settings belong between jpeg_read_header(), which fills in defaults over them, and
    // jpeg_start_decompress(), which acts on them. BGRX is four bytes a pixel, which the row size
    // below relies on.
    cinfo.out_color_space = JCS_EXT_BGRX;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const size_t row = static_cast<size_t>(cinfo.output_width) * 4;
    pixels = static_cast<uint8_t*>(malloc(row * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
        // Up to 16 rows are asked for at a time: 1080 rows make 67 full batches and one of 8. The
        // library may deliver fewer than asked, so the loop goes by output_scanline and not by a
        // count of its own.
        const JDIMENSION count = left < 16 ? left : 16;
        JSAMPROW rows[16];
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + row * (cinfo.output_scanline + i);
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    // libjpeg accepts this call once all scanlines have been read, which the loop above ensures;
    // called earlier it would raise an error.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(pixels);
    return true;
}

bool decode_png(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr;
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0;
    const int format = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t size = 0;
    // Each step runs only if the ones before it succeeded, and the size depends on the chosen
    // format: four bytes a pixel for RGBA8, three for RGB8. A failure leaves pixels null, which
    // free() accepts.
    ok = ok && spng_decoded_image_size(ctx, format, &size) == 0;
    void* pixels = ok ? malloc(size) : nullptr;
    ok = ok && pixels && spng_decode_image(ctx, pixels, size, format, SPNG_DECODE_TRNS) == 0;
    *width = ihdr.width;
    *height = ihdr.height;
    free(pixels);
    spng_ctx_free(ctx);
    return ok;
}

bool decode_webp(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    int w = 0, h = 0;
    if (!WebPGetInfo(file.data(), file.size(), &w, &h))
        return false;
    const size_t size = static_cast<size_t>(w) * h * 4;
    uint8_t* pixels = static_cast<uint8_t*>(malloc(size));
    // The last argument is the stride, w * 4 with no padding, so it matches size exactly:
    // 4000x3000 gives rows of 16000 bytes and 48,000,000 in all. libwebp returns null if the
    // buffer is too small for the picture.
    const bool ok = pixels && WebPDecodeBGRAInto(file.data(), file.size(), pixels, size, w * 4) != nullptr;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    free(pixels);
    return ok;
}

// A read position over a file already in memory, shared by the giflib and libtiff callbacks. It
// borrows the vector, so both the vector and this struct must outlive the library's handle.
struct MemoryInput {
    const std::vector<uint8_t>* file;
    size_t at;
};

// Hands out at most what is left and returns that count, so giflib sees the end of the file as a
// short read. The subtraction cannot wrap, since nothing but this function moves the position of a
// GIF.
int gif_read(GifFileType* gif, GifByteType* out, int wanted)
{
    MemoryInput* in = static_cast<MemoryInput*>(gif->UserData);
    const size_t left = in->file->size() - in->at;
    const size_t count = static_cast<size_t>(wanted) < left ? static_cast<size_t>(wanted) : left;
    memcpy(out, in->file->data() + in->at, count);
    in->at += count;
    return static_cast<int>(count);
}

bool decode_gif(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    MemoryInput in = {&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, gif_read, &error);
    if (!gif)
        return false;
    // DGifSlurp decodes all the images of the file, so an animation costs its full length here,
    // although just the first image is expanded below.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (ok) {
        const SavedImage& frame = gif->SavedImages[0];
        // An image's own colour table takes precedence over the file's global one. A GIF may have
        // neither; map is then null and the decode counts as failed.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        // The buffer is sized by the first image, which may be smaller than the logical screen;
        // the width and height handed back are the screen's.
        const size_t pixels = static_cast<size_t>(frame.ImageDesc.Width) * frame.ImageDesc.Height;
        uint8_t* out = static_cast<uint8_t*>(malloc(pixels * 4));
        ok = out && map;
        for (size_t i = 0; ok && i < pixels; ++i) {
            // The remainder keeps an index within the table: with 4 colours, index 5 reads entry 1
            // and not memory past the end.
            const GifColorType& c = map->Colors[frame.RasterBits[i] % map->ColorCount];
            out[i * 4] = c.Blue;
            out[i * 4 + 1] = c.Green;
            out[i * 4 + 2] = c.Red;
            out[i * 4 + 3] = 255;
        }
        free(out);
        *width = static_cast<uint32_t>(gif->SWidth);
        *height = static_cast<uint32_t>(gif->SHeight);
    }
    // This frees the saved images and colour tables, so it must come after the loop that reads
    // through frame and map.
    DGifCloseFile(gif, &error);
    return ok;
}

// Unlike a GIF's, this position can lie past the end, because tiff_seek() stores what it is given.
// With 100 bytes and a position of 120, left is 0; a plain subtraction would wrap to a huge count.
tmsize_t tiff_read(thandle_t h, void* out, tmsize_t wanted)
{
    MemoryInput* in = static_cast<MemoryInput*>(h);
    const size_t left = in->at < in->file->size() ? in->file->size() - in->at : 0;
    const size_t count = static_cast<size_t>(wanted) < left ? static_cast<size_t>(wanted) : left;
    memcpy(out, in->file->data() + in->at, count);
    in->at += count;
    return static_cast<tmsize_t>(count);
}
// TIFFClientOpen takes a full set of callbacks. The file is opened for reading, so this one has
// nothing to do.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// The offset is added to the current position, the file size or zero, depending on whence:
// SEEK_END with offset 0 gives the file size. The new position is returned, as lseek does.
toff_t tiff_seek(thandle_t h, toff_t offset, int whence)
{
    MemoryInput* in = static_cast<MemoryInput*>(h);
    in->at = static_cast<size_t>(offset + (whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->file->size() : 0));
    return in->at;
}
// Nothing to release: the bytes belong to the caller of decode_tiff().
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<MemoryInput*>(h)->file->size(); }
// Returning 1 tells libtiff that the file is mapped, so it can take strip data straight from the
// vector instead of copying it through tiff_read(). The const_cast only fits the signature; the
// file is opened for reading.
int tiff_map(thandle_t h, void** base, toff_t* size)
{
    MemoryInput* in = static_cast<MemoryInput*>(h);
    *base = const_cast<uint8_t*>(in->file->data());
    *size = in->file->size();
    return 1;
}
// Empty because the mapping is the caller's vector, which frees itself.
void tiff_unmap(thandle_t, void*, toff_t) {}

bool decode_tiff(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    MemoryInput in = {&file, 0};
    // The handlers are global to this copy of libtiff and stay off for the rest of the run. A
    // failure shows in the return values and in the message from library_ms().
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("bench", "r", &in, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                               tiff_unmap);
    if (!tif)
        return false;
    bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    const tmsize_t strip_bytes = TIFFStripSize(tif);
    // Every strip gets a slot of the full strip size, so strip s starts at strip_bytes * s. The
    // last strip may hold fewer rows and then leaves the end of its slot unused.
    uint8_t* out = ok ? static_cast<uint8_t*>(malloc(static_cast<size_t>(strip_bytes) * strips)) : nullptr;
    ok = ok && out;
    // A size of -1 asks for the whole strip. The first strip that yields no bytes ends the loop
    // and fails the decode.
    for (uint32_t s = 0; ok && s < strips; ++s)
        ok = TIFFReadEncodedStrip(tif, s, out + static_cast<size_t>(strip_bytes) * s, -1) > 0;
    free(out);
    TIFFClose(tif);
    return ok;
}

// No library: the 24-bit rows copied into a BGRA buffer.
bool decode_bmp(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height)
{
    // The check covers the header fields read below. They sit at offsets that are not multiples of
    // four from the start of the file, hence memcpy and not a cast pointer.
    if (file.size() < 54)
        return false;
    uint32_t at = 0;
    int32_t w = 0, h = 0;
    memcpy(&at, &file[10], 4);
    memcpy(&w, &file[18], 4);
    memcpy(&h, &file[22], 4);
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a
    // row of 16, a width of 4 has exactly 12.
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    if (w <= 0 || h <= 0 || at + row * h > file.size())
        return false;
    uint8_t* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * h * 4));
    if (!out)
        return false;
    // Rows are copied in the order the file stores them, with no flip. A BMP with negative height,
    // stored top row first, was turned away above.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = &file[at + row * y];
        uint8_t* o = out + static_cast<size_t>(w) * 4 * y;
        for (int32_t x = 0; x < w; ++x, in += 3, o += 4) {
            o[0] = in[0];
            o[1] = in[1];
            o[2] = in[2];
            o[3] = 255;
        }
    }
    free(out);
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// The length is tested first because s.size() - n would wrap for a name shorter than the tail. The
// match is case-sensitive, so ".JPG" does not count as ".jpg".
bool ends_with(const std::string& s, const char* tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The bare library decode for the file's kind, with its read; null for
// no format the reader opens is without one.
using LibraryDecode = bool (*)(const std::vector<uint8_t>&, uint32_t*, uint32_t*);
// Goes by the name alone, not by the file's contents. With null, picture_cases() leaves out the
// library timing and its target.
LibraryDecode library_for(const std::string& name)
{
    if (ends_with(name, ".jpg"))
        return decode_jpeg;
    if (ends_with(name, ".png"))
        return decode_png;
    if (ends_with(name, ".webp"))
        return decode_webp;
    if (ends_with(name, ".gif"))
        return decode_gif;
    if (ends_with(name, ".tif"))
        return decode_tiff;
    if (ends_with(name, ".bmp"))
        return decode_bmp;
    return nullptr;
}

// The time covers the read, the decode and the freeing of the pixels, which each decoder does
// itself. A failure is reported but still gives a time, so the samples stay one per repetition.
double library_ms(LibraryDecode decode, const std::string& path)
{
    const double start = now_ms();
    const std::vector<uint8_t> file = read_file(path);
    uint32_t w = 0, h = 0;
    if (file.empty() || !decode(file, &w, &h))
        fprintf(stderr, "bench: the library does not decode %s\n", path.c_str());
    return now_ms() - start;
}

// The host's buffer, kept from one decode to the next.
std::vector<uint8_t> host_buffer;

// Needs GDI+ started, which main() does before the first picture. The path is widened byte by
// byte, which is right for ASCII names, and before the clock starts.
double gdiplus_ms(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    const double start = now_ms();
    GpBitmap* image = nullptr;
    UINT w = 0, h = 0;
    bool ok = DllExports::GdipCreateBitmapFromFile(wide.c_str(), &image) == Ok &&
              DllExports::GdipGetImageWidth(image, &w) == Ok && DllExports::GdipGetImageHeight(image, &h) == Ok;
    if (ok) {
        // A vector keeps its capacity, so the cost of growing falls on the first decode of a
        // larger picture; repetitions at the same size reuse the memory.
        host_buffer.resize(static_cast<size_t>(w) * h * 4);
        BitmapData data = {};
        data.Width = w;
        data.Height = h;
        data.Stride = static_cast<INT>(w * 4);
        data.PixelFormat = PixelFormat32bppARGB;
        data.Scan0 = host_buffer.data();
        GpRect rect(0, 0, static_cast<INT>(w), static_cast<INT>(h));
        // With ImageLockModeUserInputBuf GDI+ writes the pixels into Scan0 at the given stride
        // instead of into a buffer of its own. A successful lock has to be paired with an unlock
        // before the image is disposed of.
        ok = DllExports::GdipBitmapLockBits(image, &rect, ImageLockModeRead | ImageLockModeUserInputBuf,
                                            PixelFormat32bppARGB, &data) == Ok;
        if (ok)
            DllExports::GdipBitmapUnlockBits(image, &data);
    }
    if (image)
        DllExports::GdipDisposeImage(image);
    if (!ok)
        fprintf(stderr, "bench: GDI+ does not decode %s\n", path.c_str());
    return now_ms() - start;
}

// The size is copied out through info.format while the handle is still open. If the open fails,
// width and height keep their old values and the time of the failed attempt is returned.
double reader_ms(const INPUT_PLUGIN_TABLE* table, const std::string& path, int* width, int* height)
{
    const double start = now_ms();
    void* ih = table->func_open(path.c_str());
    if (ih) {
        INPUT_INFO info = {};
        table->func_info_get(ih, &info);
        *width = info.format->biWidth;
        *height = info.format->biHeight;
        table->func_close(ih);
    } else {
        fprintf(stderr, "bench: the reader does not open %s\n", path.c_str());
    }
    return now_ms() - start;
}

// The table comes from inside the module, so the caller must keep *module loaded as long as it
// uses the table. Null means that the load failed or that the export is not there.
const INPUT_PLUGIN_TABLE* load_reader(const std::string& path, HMODULE* module)
{
    *module = LoadLibraryA(path.c_str());
    if (!*module)
        return nullptr;
    auto get = reinterpret_cast<GetInputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(*module, "GetInputPluginTable")));
    return get ? get() : nullptr;
}

std::string base_name(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the reader must reach against the bare GDI+ decode, at least, for
// the pictures there is a goal for; 0 prints the ratio only.
double gdiplus_bound(const std::string& name)
{
    // The order of the tests matters. A turned picture has no goal whatever its format, and
    // "_prog.jpg" must be tried before ".jpg", which it also ends with: photo_4000x3000_prog.jpg
    // gets 2.0, not 2.5.
    if (name.find("orient") != std::string::npos)
        return 0;
    if (ends_with(name, "_prog.jpg"))
        return 2.0;
    if (ends_with(name, ".jpg"))
        return 2.5;
    if (ends_with(name, "_rgba.png"))
        return 1.25;
    // The GDI+ path the reader's own GIF, TIFF and BMP decoders replace.
    if (ends_with(name, ".gif") || ends_with(name, ".tif") || ends_with(name, ".bmp"))
        return 1.0;
    return 0;
}

void picture_cases(const INPUT_PLUGIN_TABLE* reader, const INPUT_PLUGIN_TABLE* old_reader,
                   const std::string& path, int reps)
{
    const std::string name = base_name(path);
    const LibraryDecode library = library_for(name);
    // GDI+ reads no WebP; neither did the reader of before.
    const bool gdiplus_reads = !ends_with(name, ".webp");
    // Entry r of each list belongs to repetition r. The ratios below rely on this, so a path that
    // runs must add exactly one sample per repetition.
    std::vector<double> ours, lib, gdip, old;
    int width = 0, height = 0;
    reader_ms(reader, path, &width, &height);  // the file in the page cache, the libraries warmed up
    const int paths = 4;
    for (int r = 0; r < reps; ++r) {
        for (int step = 0; step < paths; ++step) {
            // The starting path moves on by one each repetition: 0 1 2 3, then 1 2 3 0. No path
            // then has the same place in every round, where it might gain or lose from its
            // neighbour.
            switch ((step + r) % paths) {
            case 0: ours.push_back(reader_ms(reader, path, &width, &height)); break;
            case 1: if (library) lib.push_back(library_ms(library, path)); break;
            // The 0.0 holds the place for a picture GDI+ does not read, so gdip[r] exists below.
            // The ratio made from it is not reported.
            case 2: gdip.push_back(gdiplus_reads ? gdiplus_ms(path) : 0.0); break;
            case 3:
                // The old reader gets a width and height of its own, so that the size printed for
                // the picture is the new reader's.
                if (old_reader && gdiplus_reads) {
                    int w = 0, h = 0;
                    old.push_back(reader_ms(old_reader, path, &w, &h));
                }
                break;
            }
        }
    }
    std::vector<double> to_library, from_gdiplus, from_old;
    // Dividing within one repetition cancels a slow spell that hits all paths. With the reader at
    // 12 ms, the library at 10 and GDI+ at 30, the ratios are 1.2 to the library and 2.5 from
    // GDI+.
    for (int r = 0; r < reps; ++r) {
        if (library)
            to_library.push_back(ours[r] / lib[r]);
        from_gdiplus.push_back(gdip[r] / ours[r]);
        if (old_reader && gdiplus_reads)
            from_old.push_back(old[r] / ours[r]);
    }
    printf("%-34s %5dx%-5d %9.2f %9s %9s %9s\n", name.c_str(), width, height, median(ours),
           library ? strf("%.2f", median(lib)).c_str() : "-", gdiplus_reads ? strf("%.2f", median(gdip)).c_str() : "-",
           old_reader && gdiplus_reads ? strf("%.2f", median(old)).c_str() : "-");
    const std::string figures = strf("reader_ms=%.2f library_ms=%.2f gdiplus_ms=%.2f today_ms=%.2f", median(ours),
                                     library ? median(lib) : 0.0, gdiplus_reads ? median(gdip) : 0.0,
                                     old_reader && gdiplus_reads ? median(old) : 0.0);
    // A sideways picture is turned too: its library figure decodes without the turn.
    const bool turned = name.find("orient") != std::string::npos;
    // Here a smaller ratio is better and the bound is an upper one; the two targets below divide
    // by the reader's time, so larger is better and their bound is a lower one.
    if (library)
        add_target("reader/library " + name, median(to_library), true,
                   turned ? 0 : ends_with(name, ".gif") || ends_with(name, ".tif") || ends_with(name, ".bmp") ? 1.15 : 1.10,
                   true, figures);
    if (gdiplus_reads)
        add_target("gdiplus/reader " + name, median(from_gdiplus), false, gdiplus_bound(name), true, figures);
    if (old_reader && gdiplus_reads)
        add_target("today/reader " + name, median(from_old), false, 1.0, true, figures);
}

// Frame reads of open handles: one read again at once against memcpy of
// the same count into the same buffer, and reads of handles in turn whose
// views do not all fit the budget.
void read_cases(const INPUT_PLUGIN_TABLE* reader, const std::string& path, int reps)
{
    const int handles = 5;
    std::vector<void*> open;
    for (int i = 0; i < handles; ++i)
        open.push_back(reader->func_open(path.c_str()));
    // All handles are needed for the reads in turn, so one failed open gives up the case, after
    // closing those that did open.
    for (void* ih : open)
        if (!ih) {
            fprintf(stderr, "bench: cannot open %s %d times\n", path.c_str(), handles);
            for (void* h : open)
                if (h)
                    reader->func_close(h);
            return;
        }
    INPUT_INFO info = {};
    reader->func_info_get(open[0], &info);
    const size_t count = static_cast<size_t>(info.format->biWidth) * info.format->biHeight * 4;
    std::vector<uint8_t> buffer(count), source(count, 1);
    // An untimed first read, so that the first timed one already finds handle 0 as the handle last
    // read.
    reader->func_read_video(open[0], 0, buffer.data());
    std::vector<double> again, copy, turn;
    const int reads = 8;
    for (int r = 0; r < reps; ++r) {
        double start = now_ms();
        for (int i = 0; i < reads; ++i)
            reader->func_read_video(open[0], 0, buffer.data());
        again.push_back((now_ms() - start) / reads);
        start = now_ms();
        for (int i = 0; i < reads; ++i) {
            memcpy(buffer.data(), source.data(), count);
            // Tells the compiler that memory may be read or changed here. Without it, it could
            // drop all but the last of these identical copies, and the memcpy figure would come
            // out too small.
            __asm__ __volatile__("" ::: "memory");
        }
        copy.push_back((now_ms() - start) / reads);
        start = now_ms();
        // Starts at handle 1, since handle 0 was just read, and ends on handle 0 after 40 reads.
        // That leaves handle 0 the last one read for the next repetition's read-again loop.
        for (int i = 0; i < reads * handles; ++i)
            reader->func_read_video(open[(i + 1) % handles], 0, buffer.data());
        turn.push_back((now_ms() - start) / (reads * handles));
    }
    for (void* ih : open)
        reader->func_close(ih);
    std::vector<double> again_ratio, turn_ratio;
    for (int r = 0; r < reps; ++r) {
        again_ratio.push_back(again[r] / copy[r]);
        turn_ratio.push_back(turn[r] / copy[r]);
    }
    const std::string name = base_name(path);
    printf("\nreads of %s (%zu bytes): read again %.2f ms, memcpy %.2f ms, %d handles in turn %.2f ms\n",
           name.c_str(), count, median(again), median(copy), handles, median(turn));
    const std::string figures =
        strf("read_again_ms=%.2f memcpy_ms=%.2f read_in_turn_ms=%.2f", median(again), median(copy), median(turn));
    add_target("read again/memcpy " + name, median(again_ratio), true, 1.10, true, figures);
    add_target(strf("read in turn of %d/memcpy ", handles) + name, median(turn_ratio), true, 3.0, true, figures);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: reader_bench DIST_DIR WORK_DIR [--reps N] [--reps-large N] [--old-reader FILE] "
                        "PICTURE...\n");
        return 2;
    }
    const std::string dist = argv[1];
    int reps = 7, reps_large = 3;
    std::string old_path;
    std::vector<std::string> pictures;
    // An option counts only when a value follows it; every other argument is taken as a picture.
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = atoi(argv[++i]);
        else if (strcmp(argv[i], "--reps-large") == 0 && i + 1 < argc)
            reps_large = atoi(argv[++i]);
        else if (strcmp(argv[i], "--old-reader") == 0 && i + 1 < argc)
            old_path = argv[++i];
        else
            pictures.push_back(argv[i]);
    }
    // Unbuffered, so each row appears as soon as it is measured and is not lost if a later picture
    // ends the process.
    setvbuf(stdout, nullptr, _IONBF, 0);
    HMODULE module = nullptr, old_module = nullptr;
    const INPUT_PLUGIN_TABLE* reader = load_reader(dist + "/Kesmond.aui", &module);
    if (!reader) {
        fprintf(stderr, "bench: cannot load Kesmond.aui from %s\n", dist.c_str());
        return 1;
    }
    // The old reader is optional: if it does not load, the run goes on and its columns show a
    // dash.
    const INPUT_PLUGIN_TABLE* old_reader = old_path.empty() ? nullptr : load_reader(old_path, &old_module);
    if (!old_path.empty() && !old_reader)
        fprintf(stderr, "bench: cannot load %s; no figures for today's reader\n", old_path.c_str());

    GdiplusStartupInput startup;
    // With the background thread suppressed, GdiplusStartup requires the output structure, which
    // is why startup_output is passed.
    startup.SuppressBackgroundThread = TRUE;
    GdiplusStartupOutput startup_output;
    ULONG_PTR token = 0;
    GdiplusStartup(&token, &startup, &startup_output);

    printf("== reader: open + info + close against the bare decodes, median ms (%d reps; %d at 6000x4000) ==\n",
           reps, reps_large);
    printf("%-34s %11s %9s %9s %9s %9s\n", "picture", "size", "reader", "library", "GDI+", "today");
    std::string large_jpeg;
    for (const std::string& path : pictures) {
        // Looks at the whole path, so a folder name containing "6000x" would also select the
        // smaller number of repetitions.
        const bool large = path.find("6000x") != std::string::npos;
        picture_cases(reader, old_reader, path, large ? reps_large : reps);
        if (path.find("4000x3000.jpg") != std::string::npos || (large && ends_with(path, "x4000.jpg")))
            large_jpeg = path;
    }
    // Runs once, on the last plain JPEG that matched: photo_6000x4000.jpg qualifies,
    // photo_6000x4000_prog.jpg does not. It uses reps even for a large picture.
    if (!large_jpeg.empty())
        read_cases(reader, large_jpeg, reps);
    print_targets();

    // Each image was disposed of in gdiplus_ms(), as GDI+ requires before shutdown. The modules go
    // last, once nothing uses their tables any more.
    GdiplusShutdown(token);
    if (old_module)
        FreeLibrary(old_module);
    FreeLibrary(module);
    return 0;
}
