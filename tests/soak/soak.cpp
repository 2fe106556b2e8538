// Long runs of both plug-ins, sampling the live GDI objects, the working
// set and the committed memory (private, and views of mappings) every 1,000
// steps; fails when any grows beyond noise. The reader cycles through a
// file of each of several of its decoders (JPEG, PNG, WebP, BMP), opening,
// reading and closing each. The writer exports small BMP frames in blocks,
// then one 1920x1080 TIFF export of as many frames, every frame checked
// whole and removed once written.
//   soak DIST_DIR WORK_DIR [--steps N]
#include <windows.h>
#include <gdiplus.h>
#include <psapi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "address_space.h"
#include "gdi_objects.h"
#include "host/input_plugin.h"
#include "host/output_plugin.h"

namespace {

size_t working_set()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

struct Sample {
    int step;
    int gdi;
    size_t working_set;
    AddressSpace committed;
};

Sample sample(int step)
{
    return {step, live_gdi_objects(), working_set(), address_space()};
}

std::vector<uint8_t> frame(static_cast<size_t>(8) * 4, 0x5A);  // 2x4 pixels, stride 8
int HOST_CALL never_abort() { return 0; }
int HOST_CALL ignore_progress(int, int) { return 0; }
int HOST_CALL ignore_done() { return 0; }
void* HOST_CALL serve_frame(int, uint32_t) { return frame.data(); }

// An export of frame_count frames of width x height to output, served by
// get_video, with progress going to show_progress.
OUTPUT_INFO export_info(int width, int height, int frame_count, size_t frame_bytes, const std::string& output,
                        int (HOST_CALL* show_progress)(int, int), void* (HOST_CALL* get_video)(int, uint32_t))
{
    OUTPUT_INFO info = {};
    info.width = width;
    info.height = height;
    info.frame_count = frame_count;
    info.frame_bytes = static_cast<int32_t>(frame_bytes);
    info.output_file = output.c_str();
    info.is_abort = never_abort;
    info.show_progress = show_progress;
    info.frame_done = ignore_done;
    info.get_video = get_video;
    return info;
}

// Small pictures made once, for the reader to open over and over: PNG,
// JPEG and BMP by GDI+, and a lossless WebP (by Pillow) held here.
const uint8_t webp_16x16[] = {
    0x52, 0x49, 0x46, 0x46, 0x4a, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c, 0x3e, 0x00,
    0x00, 0x00, 0x2f, 0x0f, 0xc0, 0x03, 0x10, 0x19, 0x85, 0x00, 0x02, 0xa0, 0xa0, 0x89, 0xe8, 0x7f, 0xbc, 0x89,
    0x88, 0xfe, 0x07, 0xcc, 0xb4, 0x6d, 0x63, 0x08, 0xe1, 0x0f, 0x78, 0xfd, 0x76, 0x0b, 0x04, 0x92, 0x10, 0xf6,
    0xa7, 0x1c, 0x61, 0x00, 0x05, 0x02, 0x49, 0xb2, 0x53, 0x2d, 0x2b, 0x24, 0x48, 0x30, 0x79, 0x85, 0xc9, 0x42,
    0xba, 0x2f, 0x6e, 0x46, 0x26, 0x4c, 0xd1, 0xf4, 0xfe, 0x18};

bool write_fixtures(const std::string& work, std::vector<std::string>* images)
{
    using namespace Gdiplus;
    GdiplusStartupInput input;
    input.SuppressBackgroundThread = TRUE;
    GdiplusStartupOutput output;
    ULONG_PTR token = 0;
    if (GdiplusStartup(&token, &input, &output) != Ok)
        return false;
    GpBitmap* bitmap = nullptr;
    DllExports::GdipCreateBitmapFromScan0(16, 16, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    bool ok = bitmap != nullptr;
    // PNG, JPEG and BMP: the encoders' CLSIDs 557CF406, 557CF401, 557CF400.
    const struct {
        const char* ext;
        unsigned long clsid;
    } formats[] = {{".png", 0x557CF406}, {".jpg", 0x557CF401}, {".bmp", 0x557CF400}};
    for (const auto& f : formats) {
        const std::string name = work + "\\soak" + f.ext;
        const std::wstring wide(name.begin(), name.end());
        const CLSID clsid = {f.clsid, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
        ok = ok && DllExports::GdipSaveImageToFile(bitmap, wide.c_str(), &clsid, nullptr) == Ok;
        images->push_back(name);
    }
    if (bitmap)
        DllExports::GdipDisposeImage(bitmap);
    GdiplusShutdown(token);
    const std::string webp = work + "\\soak.webp";
    FILE* f = fopen(webp.c_str(), "wb");
    ok = ok && f && fwrite(webp_16x16, 1, sizeof webp_16x16, f) == sizeof webp_16x16;
    if (f)
        fclose(f);
    images->push_back(webp);
    return ok;
}

// Flat: the GDI count returns to where it stood after the first block, and
// the working set and committed memory have not grown by more than a few
// pages' worth of noise.
bool flat(const char* name, const std::vector<Sample>& samples)
{
    printf("%s:\n%10s %8s %14s %14s %14s\n", name, "step", "gdi", "working set", "private", "mapped views");
    for (const Sample& s : samples)
        printf("%10d %8d %14zu %14zu %14zu\n", s.step, s.gdi, s.working_set, s.committed.private_bytes,
               s.committed.mapped);
    const Sample& base = samples[1];
    const Sample& last = samples.back();
    const size_t noise = 8u * 1024 * 1024;
    const bool gdi_flat = last.gdi <= base.gdi + 2;
    const bool memory_flat = last.working_set <= base.working_set + noise &&
                             last.committed.private_bytes <= base.committed.private_bytes + noise &&
                             last.committed.mapped <= base.committed.mapped;
    printf("%s: gdi %+d, working set %+lld, private %+lld, mapped views %+lld bytes: %s\n", name,
           last.gdi - base.gdi, static_cast<long long>(last.working_set) - static_cast<long long>(base.working_set),
           static_cast<long long>(last.committed.private_bytes) - static_cast<long long>(base.committed.private_bytes),
           static_cast<long long>(last.committed.mapped) - static_cast<long long>(base.committed.mapped),
           gdi_flat && memory_flat ? "flat" : "GROWING");
    return gdi_flat && memory_flat;
}

// The long TIFF export: one export of `frames` 1920x1080 frames, sampled
// every 1,000 frames from the host's progress callback; each frame file
// must have the first one's size (uncompressed, so the same for every
// frame) and is removed once looked at.
struct LongExport {
    std::string work;
    std::vector<uint8_t> frame;
    std::vector<Sample> samples;
    long long first_size = -1;
    int broken = 0;
} long_export;

void* HOST_CALL serve_long_frame(int, uint32_t) { return long_export.frame.data(); }

std::string long_frame_name(int frame)
{
    char number[16];
    snprintf(number, sizeof number, "_%04d.tif", frame);
    return long_export.work + "\\long" + number;
}

int HOST_CALL long_progress(int current, int)
{
    if (current == 0)
        return 0;
    const std::string previous = long_frame_name(current - 1);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const long long size = GetFileAttributesExA(previous.c_str(), GetFileExInfoStandard, &data)
                               ? (static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow)
                               : -1;
    if (long_export.first_size < 0)
        long_export.first_size = size;
    if (size <= 0 || size != long_export.first_size)
        ++long_export.broken;
    DeleteFileA(previous.c_str());
    if (current == 1 || current % 1000 == 0)
        long_export.samples.push_back(sample(current));
    return 0;
}

bool long_tiff_export(OUTPUT_PLUGIN_TABLE* table, const std::string& work, int frames)
{
    const int width = 1920, height = 1080;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    long_export.work = work;
    long_export.frame.resize(stride * height);
    for (size_t i = 0; i < long_export.frame.size(); ++i)
        long_export.frame[i] = static_cast<uint8_t>(i * 7 + i / stride);
    const std::string output = work + "\\long.tif";
    OUTPUT_INFO info =
        export_info(width, height, frames, long_export.frame.size(), output, long_progress, serve_long_frame);
    const int result = table->func_output(&info);
    long_progress(frames, frames);
    printf("writer 1920x1080 TIFF export of %d frames: result %d, %d frame(s) not whole\n", frames, result,
           long_export.broken);
    const bool whole = result == 1 && long_export.broken == 0;
    return flat("writer 1920x1080 TIFF export", long_export.samples) && whole;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: soak DIST_DIR WORK_DIR [--steps N]\n");
        return 2;
    }
    const std::string dist = argv[1];
    const std::string work = argv[2];
    int steps = 10000;
    if (argc >= 5 && strcmp(argv[3], "--steps") == 0)
        steps = atoi(argv[4]);
    if (steps < 2000)
        steps = 2000;   // a sample before and after at least one full block
    CreateDirectoryA(work.c_str(), nullptr);

    HMODULE writer = LoadLibraryA((dist + "/Vantrel.auo").c_str());
    HMODULE reader = LoadLibraryA((dist + "/Kesmond.aui").c_str());
    if (!writer || !reader) {
        fprintf(stderr, "soak: cannot load the plug-ins from %s\n", dist.c_str());
        return 1;
    }
    auto out_table = reinterpret_cast<GetOutputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(writer, "GetOutputPluginTable")))();
    auto in_table = reinterpret_cast<GetInputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(reader, "GetInputPluginTable")))();

    std::vector<std::string> images;
    if (!write_fixtures(work, &images)) {
        fprintf(stderr, "soak: cannot write the pictures in %s\n", work.c_str());
        return 1;
    }

    bool ok = true;
    std::vector<Sample> samples = {sample(0)};
    static uint8_t pixels[16 * 16 * 4];
    for (int step = 1; step <= steps; ++step) {
        const std::string& image = images[step % images.size()];
        void* ih = in_table->func_open(image.c_str());
        if (!ih) {
            fprintf(stderr, "soak: open %d of %s failed\n", step, image.c_str());
            return 1;
        }
        INPUT_INFO info = {};
        in_table->func_info_get(ih, &info);
        if (in_table->func_read_video(ih, 0, pixels) != static_cast<int>(sizeof pixels)) {
            fprintf(stderr, "soak: read %d of %s failed\n", step, image.c_str());
            return 1;
        }
        in_table->func_close(ih);
        if (step % 1000 == 0)
            samples.push_back(sample(step));
    }
    ok = flat("reader open/close", samples) && ok;

    // One long export in blocks of 1,000 frames, the same names rewritten
    // so the disk does not fill.
    const std::string output = work + "\\soak.bmp";
    OUTPUT_INFO info = export_info(2, 4, 1000, frame.size(), output, ignore_progress, serve_frame);
    samples = {sample(0)};
    for (int done = 0; done < steps; done += 1000) {
        if (out_table->func_output(&info) != 1) {
            fprintf(stderr, "soak: export failed after %d frames\n", done);
            return 1;
        }
        samples.push_back(sample(done + 1000));
    }
    ok = flat("writer export frames", samples) && ok;
    ok = long_tiff_export(out_table, work, steps) && ok;

    FreeLibrary(reader);
    FreeLibrary(writer);
    return ok ? 0 : 1;
}
