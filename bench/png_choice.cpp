// Figures behind the PNG encoder's filter and level and the JPEG encoder's
// DCT: every option on the same frames in one 32-bit process, against the
// GDI+ path (section, copy, FromHBITMAP, Save). Prints a table; asserts nothing.
//   png_choice PHOTO.bmp WORK_DIR [--reps N]
// PHOTO.bmp is a 24-bit BMP (bench/photo_frame.py), whose pixel data are
// the host's format-0 rows.
#include <windows.h>
#include <gdiplus.h>
#include <zlib.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// The encoders' internals: the PNG container, the filters and the compress object.
#include "writer/encode/jpeg_encoder.cpp"
#include "writer/encode/png_encoder.cpp"
#include "png_filters.h"
#include "tools/plughost/test_pattern.h"
#include "bench_support.h"

using namespace Gdiplus;
using bench::file_size;
using bench::now_ms;
using bench::stride_of;
using bench::FILTER_NONE;
using bench::FILTER_PAETH;
using bench::FILTER_SUB;
using bench::FILTER_UP;

namespace {

// Set once by main from --reps before anything is timed. Every median_ms call reads it, so all
// rows of the table rest on the same number of runs.
int reps = 7;

// Calls f reps times and returns the element at size / 2 of the sorted times: the fourth smallest
// of 7, or the upper of the two middle ones for an even count. Because f runs repeatedly over the
// same captured buffers, it must be repeatable, and a result it stores by reference is that of the
// last run.
template <typename F> double median_ms(F&& f)
{
    std::vector<double> t;
    for (int r = 0; r < reps; ++r) {
        const double start = now_ms();
        f();
        t.push_back(now_ms() - start);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// rows holds the 24-bit pixels in BGR order, bottom row first, each row stride_of(width) bytes
// long. name is not owned; main points it at string literals.
struct Frame {
    const char* name;
    int width, height;
    std::vector<uint8_t> rows;
};

bool load_photo(const char* path, Frame* frame)
{
    return bench::load_bmp_frame(path, &frame->width, &frame->height, &frame->rows);
}

// The benchmark's synthetic frame (bench/plugin_bench.cpp, fill_frame).
void synthetic(Frame* frame, int width, int height)
{
    frame->width = width;
    frame->height = height;
    // The loop writes only width * 3 bytes of each row, so the zero fill is what gives any padding
    // up to the stride a fixed value.
    frame->rows.assign(stride_of(width) * height, 0);
    // x counts bytes, not pixels, and only the low 8 bits are kept. Byte 20 of row 1 is (140 + 3)
    // ^ 1 = 142.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            frame->rows[static_cast<size_t>(y) * stride_of(width) + x] = static_cast<uint8_t>((x * 7 + y * 3) ^ (x >> 4));
}

void pattern(Frame* frame, int width, int height)
{
    frame->width = width;
    frame->height = height;
    frame->rows.resize(stride_of(width) * height);
    test_pattern_fill(frame->rows.data(), width, height, 5);
}

CLSID encoder_clsid(const wchar_t* mime)
{
    CLSID clsid = {};
    bench::find_encoder(mime, &clsid);
    return clsid;
}

// The GDI+ path of the writer as it was.
double gdiplus_save_ms(const Frame& frame, const CLSID& clsid, const std::wstring& name, long quality)
{
    // Each repetition saves to the same name, so the file from the last one stays on disk, where
    // main then measures its size and, for JPEG, its PSNR.
    return median_ms([&] {
        bench::gdiplus_save_frame(frame.rows, frame.width, frame.height, clsid, name.c_str(), &quality);
    });
}

// Any value other than the first three is reported as "paeth", so a new filter needs its own arm
// here.
const char* filter_name(uint8_t f)
{
    return f == FILTER_NONE ? "none" : f == FILTER_SUB ? "sub" : f == FILTER_UP ? "up" : "paeth";
}

// zlib over already-filtered rows, for its fast strategies.
size_t zlib_pack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int level, int strategy)
{
    // Zeroing leaves zalloc, zfree and opaque null, which makes zlib use its default allocator.
    z_stream z = {};
    // Window bits of 15 select the 32 KB window with the zlib header and checksum, the form PNG
    // image data takes, so total_out includes that wrapper.
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // All the input goes through in this single call, which requires out to have room for the
    // whole stream; main passes a buffer of png_file_bound bytes.
    deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

// Decodes the JPEG and takes the mean squared difference from the source over all colour bytes. An
// error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB; higher is closer to the source.
double psnr(const Frame& frame, const uint8_t* jpeg, size_t size)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // The standard handler prints a message and exits the process on a fatal error, so there is no
    // failure return to handle below. It has to be in place before the decompressor is created, as
    // that call can already report through it.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    // Must come after jpeg_read_header, which sets a default output format, and before
    // jpeg_start_decompress, which fixes it. BGR matches the byte order of frame.rows, so the
    // bytes compare directly.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    // output_width is valid only once decompression has started.
    std::vector<uint8_t> line(d.output_width * 3);
    double sum = 0;
    for (int y = 0; y < frame.height; ++y) {
        JSAMPROW p = line.data();
        jpeg_read_scanlines(&d, &p, 1);
        const uint8_t* row = frame.rows.data() + (frame.height - 1 - y) * stride_of(frame.width);
        for (int i = 0; i < frame.width * 3; ++i) {
            const double e = static_cast<double>(line[i]) - row[i];
            sum += e * e;
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    const double mse = sum / (static_cast<double>(frame.width) * frame.height * 3);
    return 10 * log10(255.0 * 255.0 / mse);
}

double psnr_of_file(const Frame& frame, const std::wstring& name)
{
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return psnr(frame, bytes.data(), got);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: png_choice PHOTO.bmp WORK_DIR [--reps N]\n");
        return 2;
    }
    // Options are read in pairs after the two paths, so a trailing --reps without a value is
    // ignored.
    for (int i = 3; i + 1 < argc; i += 2)
        if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
    std::vector<Frame> frames(3);
    frames[0].name = "photo";
    if (!load_photo(argv[1], &frames[0])) {
        fprintf(stderr, "png_choice: cannot read %s\n", argv[1]);
        return 1;
    }
    frames[1].name = "synthetic";
    synthetic(&frames[1], frames[0].width, frames[0].height);
    frames[2].name = "pattern";
    pattern(&frames[2], frames[0].width, frames[0].height);
    std::wstring work;
    for (const char* p = argv[2]; *p; ++p)
        work += static_cast<wchar_t>(*p);

    // GDI+ has to be running before the encoder lookups below and until the last save in the frame
    // loop.
    GdiplusStartupInput input;
    ULONG_PTR token;
    GdiplusStartup(&token, &input, nullptr);
    const CLSID png_clsid = encoder_clsid(L"image/png");
    const CLSID jpeg_clsid = encoder_clsid(L"image/jpeg");

    // Runs parallel to pass_names; the loop over p indexes both with a fixed count of 2.
    const bench::FilterPass passes[] = {bench::filter_plain, bench::filter_sse2};
    const char* pass_names[] = {"i686", "sse2"};
    const uint8_t filters[] = {FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_PAETH};

    for (const Frame& frame : frames) {
        printf("\n== %s %dx%d, %d reps, median ms/frame ==\n", frame.name, frame.width, frame.height, reps);
        const std::wstring gdip_name = work + L"\\gdip_" + std::wstring(frame.name, frame.name + strlen(frame.name));
        const double gdip_ms = gdiplus_save_ms(frame, png_clsid, gdip_name + L".png", 75);
        const long long gdip_bytes = file_size(gdip_name + L".png");
        printf("%-34s %8.1f ms %10lld bytes\n", "GDI+ PNG (save to file)", gdip_ms, gdip_bytes);

        FrameGeometry geometry;
        frame_geometry_make(frame.width, frame.height, &geometry);
        const size_t filtered_size = png_filtered_size(geometry);
        // Both buffers are shared by all the PNG measurements of this frame, each overwriting the
        // last.
        std::vector<uint8_t> filtered(filtered_size), out(png_file_bound(geometry));
        const size_t stride = geometry.stride;
        for (uint8_t f : filters)
            for (int p = 0; p < 2; ++p) {
                const double ms = median_ms([&] {
                    passes[p](f, frame.rows.data(), frame.width, frame.height, stride, filtered.data());
                });
                printf("filter %-6s %-20s %8.2f ms\n", filter_name(f), pass_names[p], ms);
            }
        for (int level : {1, 2, 3, 6})
            for (uint8_t f : filters) {
                // Created outside the timed function, so its allocation does not count.
                libdeflate_compressor* c = libdeflate_alloc_compressor(level);
                size_t bytes = 0;
                const double ms = median_ms([&] {
                    bytes = bench::png_encode_filter(f, c, frame.rows.data(), geometry, filtered.data(), out.data(),
                                                     out.size());
                });
                libdeflate_free_compressor(c);
                char label[64];
                snprintf(label, sizeof label, "libdeflate L%d %s", level, filter_name(f));
                // The factor is GDI+ time over ours: 40 ms against 10 ms prints 4.00x. The GDI+
                // time includes saving a file, which this row does not.
                printf("%-34s %8.1f ms %10zu bytes  %5.2fx GDI+ %s\n", label, ms, bytes, gdip_ms / ms,
                       bytes <= static_cast<size_t>(gdip_bytes) ? "size ok" : "LARGER");
            }
        for (int strategy : {Z_RLE, Z_HUFFMAN_ONLY})
            for (uint8_t f : {FILTER_SUB, FILTER_UP, FILTER_PAETH}) {
                size_t bytes = 0;
                const double ms = median_ms([&] {
                    bench::choose_filter_pass()(f, frame.rows.data(), frame.width, frame.height, stride, filtered.data());
                    // zlib_pack returns the compressed stream alone; FILE_OVERHEAD is added so the
                    // size compares with whole PNG files. The container itself is not built, so
                    // its cost is missing from the time.
                    bytes = zlib_pack(filtered, out, 1, strategy) + FILE_OVERHEAD;
                });
                char label[64];
                snprintf(label, sizeof label, "zlib L1 %s %s", strategy == Z_RLE ? "Z_RLE" : "Z_HUFFMAN", filter_name(f));
                printf("%-34s %8.1f ms %10zu bytes  %5.2fx GDI+ %s\n", label, ms, bytes, gdip_ms / ms,
                       bytes <= static_cast<size_t>(gdip_bytes) ? "size ok" : "LARGER");
            }
        // The shipped choice with its file write, as the writer will do it.
        {
            libdeflate_compressor* c = png_compressor_create();
            size_t bytes = 0;
            const std::wstring name = gdip_name + L"_ours.png";
            // The file write is inside the timed function, which makes this the PNG row directly
            // comparable with the GDI+ save.
            const double ms = median_ms([&] {
                bytes = png_encode_with(PngDeflate::own, c, frame.rows.data(), geometry,
                                        filtered.data(), out.data(), out.size());
                bench::write_whole_file(name.c_str(), out.data(), bytes);
            });
            png_compressor_free(c);
            printf("%-34s %8.1f ms %10zu bytes  %5.2fx GDI+\n", "own deflate + WriteFile", ms, bytes, gdip_ms / ms);
        }

        // JPEG: the DCT, against GDI+ at its fixed quality (Wine ignores the parameter).
        const double gj_ms = gdiplus_save_ms(frame, jpeg_clsid, gdip_name + L".jpg", 75);
        printf("%-34s %8.1f ms %10lld bytes  PSNR %.2f dB\n", "GDI+ JPEG q75 (save to file)", gj_ms,
               file_size(gdip_name + L".jpg"), psnr_of_file(frame, gdip_name + L".jpg"));
        for (int quality : {75, 90, 100})
            for (J_DCT_METHOD dct : {JDCT_ISLOW, JDCT_IFAST}) {
                // Declared before the encoder, which writes into this buffer on each jpeg_encode,
                // so it must outlive it.
                std::vector<uint8_t> file(jpeg_file_bound(geometry, quality));
                JpegEncoder* e = jpeg_encoder_create(geometry, quality, file.data(), file.size());
                // Overrides the method chosen at creation and has to be set before the first
                // encode. The same encoder then serves every repetition, leaving its setup out of
                // the time.
                e->cinfo.dct_method = dct;
                size_t size = 0;
                const double ms = median_ms([&] { size = jpeg_encode(e, frame.rows.data()); });
                char label[64];
                snprintf(label, sizeof label, "jpeg q%d %s", quality, dct == JDCT_ISLOW ? "islow" : "ifast");
                printf("%-34s %8.1f ms %10zu bytes  PSNR %.2f dB\n", label, ms, size, psnr(frame, file.data(), size));
                jpeg_encoder_free(e);
            }
    }
    GdiplusShutdown(token);
    return 0;
}
