// Measures the plug-ins against bare loops doing only the unavoidable
// platform work, side by side in one process, and prints the ratios.
//   plugin_bench DIST_DIR WORK_DIR [--reps N] [--frames N]
#include <windows.h>
#include <gdiplus.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/input_plugin.h"
#include "host/output_plugin.h"

using namespace Gdiplus;

namespace {

double now_ms()
{
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int stride_of(int width) { return (width * 3 + 3) & ~3; }

// The host side of an export: one frame of pixels served for every index.
struct BenchHost {
    int width = 0, height = 0;
    std::vector<uint8_t> frame;
} host;

int HOST_CALL never_abort() { return 0; }
int HOST_CALL ignore_progress(int, int) { return 0; }
int HOST_CALL ignore_done() { return 0; }
void* HOST_CALL serve_frame(int, uint32_t) { return host.frame.data(); }

void fill_frame(int width, int height)
{
    host.width = width;
    host.height = height;
    host.frame.assign(static_cast<size_t>(stride_of(width)) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            host.frame[static_cast<size_t>(y) * stride_of(width) + x] =
                static_cast<uint8_t>((x * 7 + y * 3) ^ (x >> 4));
}

struct Encoders {
    CLSID bmp, png, jpeg;
};

bool find_encoder(const wchar_t* mime, CLSID* clsid)
{
    UINT count = 0, bytes = 0;
    GetImageEncodersSize(&count, &bytes);
    std::vector<uint8_t> buffer(bytes);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    GetImageEncoders(count, bytes, codecs);
    for (UINT i = 0; i < count; ++i)
        if (wcscmp(codecs[i].MimeType, mime) == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

// What any writer of this kind must do per frame: section, copy, image, save.
double bare_export_ms(int frames, const std::wstring& stem, const CLSID& encoder,
                      const wchar_t* ext, long quality, bool with_quality)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = host.width;
    info.bmiHeader.biHeight = host.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    EncoderParameters params = {};
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &quality;
    const double start = now_ms();
    for (int i = 0; i < frames; ++i) {
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        memcpy(bits, host.frame.data(), host.frame.size());
        GpBitmap* image = nullptr;
        DllExports::GdipCreateBitmapFromHBITMAP(section, nullptr, &image);
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d%ls", stem.c_str(), i, ext);
        DllExports::GdipSaveImageToFile(image, name, &encoder, with_quality ? &params : nullptr);
        DeleteObject(section);
        DllExports::GdipDisposeImage(image);
    }
    return (now_ms() - start) / frames;
}

double plugin_export_ms(OUTPUT_PLUGIN_TABLE* table, int frames, const std::string& output)
{
    OUTPUT_INFO info = {};
    info.width = host.width;
    info.height = host.height;
    info.frame_count = frames;
    info.frame_bytes = static_cast<int32_t>(host.frame.size());
    info.output_file = output.c_str();
    info.is_abort = never_abort;
    info.show_progress = ignore_progress;
    info.frame_done = ignore_done;
    info.get_video = serve_frame;
    const double start = now_ms();
    const int result = table->func_output(&info);
    const double elapsed = now_ms() - start;
    if (result != 1)
        fprintf(stderr, "bench: export to %s failed\n", output.c_str());
    return elapsed / frames;
}

std::wstring widen(const std::string& s)
{
    std::wstring w(s.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size()) + 1) - 1);
    return w;
}

void report(const char* name, double plugin, double bare, const char* unit, const char* target)
{
    printf("%-34s %12.3f %12.3f %8.3f   %s\n", name, plugin, bare, plugin / bare, target);
    printf("bench: %s ratio=%.3f %s=%.3f/%.3f\n", name, plugin / bare, unit, plugin, bare);
}

// A 1920x1080 camera JPEG stored sideways (EXIF orientation 6): the reader
// turns it while copying into its section, so its open should cost no more
// than the bare decode of the same file. The JPEG is made here: GDI+
// encodes a picture, and an EXIF block with the tag goes after its SOI.
void bench_reader_exif_turn(INPUT_PLUGIN_TABLE* table, const std::string& work, int reps)
{
    const int width = 1920, height = 1080;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | static_cast<uint32_t>(x * 255 / width) << 16 | static_cast<uint32_t>(y * 255 / height) << 8 |
                static_cast<uint32_t>((x ^ y) & 0x3F);
    GpBitmap* picture = nullptr;
    DllExports::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppRGB,
                                          reinterpret_cast<BYTE*>(pixels.data()), &picture);
    CLSID jpeg = {};
    UINT count = 0, bytes = 0;
    DllExports::GdipGetImageEncodersSize(&count, &bytes);
    std::vector<uint8_t> codecs(bytes);
    DllExports::GdipGetImageEncoders(count, bytes, reinterpret_cast<ImageCodecInfo*>(codecs.data()));
    for (UINT i = 0; i < count; ++i)
        if (wcscmp(reinterpret_cast<ImageCodecInfo*>(codecs.data())[i].MimeType, L"image/jpeg") == 0)
            jpeg = reinterpret_cast<ImageCodecInfo*>(codecs.data())[i].Clsid;
    IStream* encoded = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &encoded);
    if (!picture || !encoded || DllExports::GdipSaveImageToStream(picture, encoded, &jpeg, nullptr) != Ok) {
        fprintf(stderr, "bench: cannot make the sideways JPEG\n");
        if (encoded)
            encoded->Release();
        if (picture)
            DllExports::GdipDisposeImage(picture);
        return;
    }
    DllExports::GdipDisposeImage(picture);
    HGLOBAL memory = nullptr;
    GetHGlobalFromStream(encoded, &memory);
    STATSTG stat = {};
    encoded->Stat(&stat, STATFLAG_NONAME);
    const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(memory));
    std::vector<uint8_t> file(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    encoded->Release();
    // APP1: "Exif", a big-endian TIFF header, IFD0 with one entry: 0x0112 = 6.
    static const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0x00, 0x2A,
                                   0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00,
                                   0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    file.insert(file.begin() + 2, exif, exif + sizeof exif);
    const std::string path = work + "\\sideways.jpg";
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size()) {
        fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        if (out)
            fclose(out);
        return;
    }
    fclose(out);
    const std::wstring wpath(path.begin(), path.end());

    std::vector<double> plugin, bare;
    for (int r = 0; r < reps; ++r) {
        double start = now_ms();
        void* ih = table->func_open(path.c_str());
        bool upright = false;
        if (ih) {
            INPUT_INFO info = {};
            table->func_info_get(ih, &info);
            upright = info.format->biWidth == height && info.format->biHeight == width;
            table->func_close(ih);
        }
        plugin.push_back(now_ms() - start);
        if (!upright)
            fprintf(stderr, "bench: %s did not open as %dx%d\n", path.c_str(), height, width);
        start = now_ms();
        GpBitmap* decoded = nullptr;
        DllExports::GdipCreateBitmapFromFile(wpath.c_str(), &decoded);
        BitmapData locked;
        GpRect rect(0, 0, width, height);
        DllExports::GdipBitmapLockBits(decoded, &rect, ImageLockModeRead, PixelFormat32bppARGB, &locked);
        DllExports::GdipBitmapUnlockBits(decoded, &locked);
        DllExports::GdipDisposeImage(decoded);
        bare.push_back(now_ms() - start);
    }
    report("reader_open_1920x1080_orient6.jpg", median(plugin), median(bare), "ms", "<= 1.10");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: plugin_bench DIST_DIR WORK_DIR [--reps N] [--frames N]\n");
        return 2;
    }
    const std::string dist = argv[1];
    const std::string work = argv[2];
    int reps = 5, frames = 8;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--reps") == 0) reps = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--frames") == 0) frames = atoi(argv[i + 1]);
    }
    CreateDirectoryA(work.c_str(), nullptr);

    HMODULE writer = LoadLibraryA((dist + "/Vantrel.auo").c_str());
    HMODULE reader = LoadLibraryA((dist + "/Kesmond.aui").c_str());
    if (!writer) {
        fprintf(stderr, "bench: cannot load Vantrel.auo from %s\n", dist.c_str());
        return 1;
    }
    auto get_output = reinterpret_cast<GetOutputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(writer, "GetOutputPluginTable")));
    OUTPUT_PLUGIN_TABLE* out_table = get_output();

    // The bare loops need GDI+ running; the plug-ins start their own sessions.
    GdiplusStartupInput startup;
    startup.SuppressBackgroundThread = TRUE;
    ULONG_PTR token = 0;
    GdiplusStartupOutput startup_output;
    GdiplusStartup(&token, &startup, &startup_output);
    Encoders enc = {};
    find_encoder(L"image/bmp", &enc.bmp);
    find_encoder(L"image/png", &enc.png);
    find_encoder(L"image/jpeg", &enc.jpeg);

    printf("%-34s %12s %12s %8s   %s\n", "case", "plug-in", "bare", "ratio", "target");
    const struct { int w, h; } sizes[] = {{1920, 1080}, {640, 480}};
    const struct { const char* ext; const wchar_t* wext; const CLSID* clsid; bool quality; } formats[] = {
        {".bmp", L".bmp", &enc.bmp, false},
        {".png", L".png", &enc.png, false},
        {".jpg", L".jpg", &enc.jpeg, true},
    };
    for (const auto& size : sizes) {
        fill_frame(size.w, size.h);
        for (const auto& format : formats) {
            std::vector<double> plugin, bare;
            const std::string stem = work + "\\p" + std::to_string(size.w);
            const std::wstring bare_stem = widen(work + "\\b" + std::to_string(size.w));
            for (int r = 0; r < reps; ++r) {
                plugin.push_back(plugin_export_ms(out_table, frames, stem + format.ext));
                bare.push_back(bare_export_ms(frames, bare_stem, *format.clsid, format.wext, 75, format.quality));
            }
            char name[64];
            snprintf(name, sizeof name, "writer_%dx%d%s", size.w, size.h, format.ext);
            report(name, median(plugin), median(bare), "ms", "<= 1.02");
        }
    }

    // Per-frame cost of the loop itself: 1x1 frames make encoding nearly free.
    {
        fill_frame(1, 1);
        const int tiny_frames = frames * 50;
        std::vector<double> plugin, bare;
        for (int r = 0; r < reps; ++r) {
            plugin.push_back(plugin_export_ms(out_table, tiny_frames, work + "\\tiny.bmp"));
            bare.push_back(bare_export_ms(tiny_frames, widen(work + "\\tinybare"), enc.bmp, L".bmp", 75, false));
        }
        printf("%-34s %12.1f %12.1f %8.3f   (us/frame)\n", "writer_1x1_loop_us", median(plugin) * 1000,
               median(bare) * 1000, median(plugin) / median(bare));
        printf("bench: writer_1x1_loop_us ratio=%.3f us=%.1f/%.1f\n", median(plugin) / median(bare),
               median(plugin) * 1000, median(bare) * 1000);
    }

    if (!reader) {
        fprintf(stderr, "bench: Kesmond.aui not found; reader cases skipped\n");
    } else {
        auto get_input = reinterpret_cast<GetInputPluginTableFn>(
            reinterpret_cast<void*>(GetProcAddress(reader, "GetInputPluginTable")));
        INPUT_PLUGIN_TABLE* in_table = get_input();
        fill_frame(1920, 1080);
        const struct { const char* name; const CLSID* clsid; const wchar_t* ext; } images[] = {
            {"reader_open_1920x1080.png", &enc.png, L".png"},
            {"reader_open_1920x1080.jpg", &enc.jpeg, L".jpg"},
        };
        for (const auto& image : images) {
            const std::wstring stem = widen(work + "\\source");
            bare_export_ms(1, stem, *image.clsid, image.ext, 90, false);
            const std::wstring wpath = stem + L"_0000" + image.ext;
            std::string path(work + "\\source_0000" + (image.ext == std::wstring(L".png") ? ".png" : ".jpg"));
            std::vector<double> plugin, bare;
            for (int r = 0; r < reps; ++r) {
                double start = now_ms();
                void* ih = in_table->func_open(path.c_str());
                if (ih)
                    in_table->func_close(ih);
                plugin.push_back(now_ms() - start);
                if (!ih)
                    fprintf(stderr, "bench: open of %s failed\n", path.c_str());
                // The bare decode reads the file into memory as the reader does.
                start = now_ms();
                GpBitmap* decoded = nullptr;
                DllExports::GdipCreateBitmapFromFile(wpath.c_str(), &decoded);
                BitmapData data;
                GpRect rect(0, 0, 1920, 1080);
                DllExports::GdipBitmapLockBits(decoded, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data);
                DllExports::GdipBitmapUnlockBits(decoded, &data);
                DllExports::GdipDisposeImage(decoded);
                bare.push_back(now_ms() - start);
            }
            report(image.name, median(plugin), median(bare), "ms", "<= 1.10");
        }

        // Frame reads: one block copy against memcpy of the same count.
        const std::string path = work + "\\source_0000.png";
        void* ih = in_table->func_open(path.c_str());
        if (ih) {
            INPUT_INFO info = {};
            in_table->func_info_get(ih, &info);
            const size_t count = static_cast<size_t>(info.format->biWidth) * info.format->biHeight *
                                 info.format->biBitCount / 8;
            std::vector<uint8_t> dst(count), src(count, 1);
            std::vector<double> plugin, bare;
            const int reads = 50;
            for (int r = 0; r < reps; ++r) {
                double start = now_ms();
                for (int i = 0; i < reads; ++i)
                    in_table->func_read_video(ih, i, dst.data());
                plugin.push_back(now_ms() - start);
                start = now_ms();
                for (int i = 0; i < reads; ++i) {
                    memcpy(dst.data(), src.data(), count);
                    __asm__ __volatile__("" ::: "memory");
                }
                bare.push_back(now_ms() - start);
            }
            const double gbps_plugin = reads * count / (median(plugin) * 1e6);
            const double gbps_bare = reads * count / (median(bare) * 1e6);
            printf("%-34s %12.2f %12.2f %8.3f   >= 0.90 (GB/s)\n", "reader_read_video_gbps", gbps_plugin,
                   gbps_bare, gbps_plugin / gbps_bare);
            printf("bench: reader_read_video_gbps ratio=%.3f gbps=%.2f/%.2f\n", gbps_plugin / gbps_bare,
                   gbps_plugin, gbps_bare);
            in_table->func_close(ih);
        }
        bench_reader_exif_turn(in_table, work, reps);
    }

    GdiplusShutdown(token);
    if (reader)
        FreeLibrary(reader);
    FreeLibrary(writer);
    return 0;
}
