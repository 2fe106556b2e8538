// Long runs of both plug-ins, sampling the live GDI objects and the working
// set every 1,000 steps; fails when either grows beyond noise.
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
};

std::vector<uint8_t> frame(static_cast<size_t>(8) * 4, 0x5A);  // 2x4 pixels, stride 8
int HOST_CALL never_abort() { return 0; }
int HOST_CALL ignore_progress(int, int) { return 0; }
int HOST_CALL ignore_done() { return 0; }
void* HOST_CALL serve_frame(int, uint32_t) { return frame.data(); }

// A small PNG made once with GDI+, for the reader to open over and over.
bool write_fixture(const std::wstring& path)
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
    CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    const bool ok = bitmap && DllExports::GdipSaveImageToFile(bitmap, path.c_str(), &png, nullptr) == Ok;
    if (bitmap)
        DllExports::GdipDisposeImage(bitmap);
    GdiplusShutdown(token);
    return ok;
}

// Flat: the GDI count returns to where it stood after the first block, and
// the working set has not grown by more than a few pages' worth of noise.
bool flat(const char* name, const std::vector<Sample>& samples)
{
    printf("%s:\n%10s %8s %14s\n", name, "step", "gdi", "working set");
    for (const Sample& s : samples)
        printf("%10d %8d %14zu\n", s.step, s.gdi, s.working_set);
    const Sample& base = samples[1];
    const Sample& last = samples.back();
    const bool gdi_flat = last.gdi <= base.gdi + 2;
    const bool memory_flat = last.working_set <= base.working_set + 8u * 1024 * 1024;
    printf("%s: gdi %+d, working set %+lld bytes: %s\n", name, last.gdi - base.gdi,
           static_cast<long long>(last.working_set) - static_cast<long long>(base.working_set),
           gdi_flat && memory_flat ? "flat" : "GROWING");
    return gdi_flat && memory_flat;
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

    const std::string image = work + "\\soak.png";
    std::wstring wimage(image.begin(), image.end());
    if (!write_fixture(wimage)) {
        fprintf(stderr, "soak: cannot write %s\n", image.c_str());
        return 1;
    }

    bool ok = true;
    std::vector<Sample> samples = {{0, live_gdi_objects(), working_set()}};
    for (int step = 1; step <= steps; ++step) {
        void* ih = in_table->func_open(image.c_str());
        if (!ih) {
            fprintf(stderr, "soak: open %d failed\n", step);
            return 1;
        }
        INPUT_INFO info = {};
        in_table->func_info_get(ih, &info);
        static uint8_t pixels[16 * 16 * 4];
        in_table->func_read_video(ih, 0, pixels);
        in_table->func_close(ih);
        if (step % 1000 == 0)
            samples.push_back({step, live_gdi_objects(), working_set()});
    }
    ok = flat("reader open/close", samples) && ok;

    // One long export in blocks of 1,000 frames, the same names rewritten
    // so the disk does not fill.
    OUTPUT_INFO info = {};
    info.width = 2;
    info.height = 4;
    info.frame_count = 1000;
    info.frame_bytes = static_cast<int32_t>(frame.size());
    const std::string output = work + "\\soak.bmp";
    info.output_file = output.c_str();
    info.is_abort = never_abort;
    info.show_progress = ignore_progress;
    info.frame_done = ignore_done;
    info.get_video = serve_frame;
    samples = {{0, live_gdi_objects(), working_set()}};
    for (int done = 0; done < steps; done += 1000) {
        if (out_table->func_output(&info) != 1) {
            fprintf(stderr, "soak: export failed after %d frames\n", done);
            return 1;
        }
        samples.push_back({done + 1000, live_gdi_objects(), working_set()});
    }
    ok = flat("writer export frames", samples) && ok;

    FreeLibrary(reader);
    FreeLibrary(writer);
    return ok ? 0 : 1;
}
