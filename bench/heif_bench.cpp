// The HEIF decoder's figures: the shipped reader's open of a HEIC or AVIF
// against the bare libheif decode (the same static build the reader links)
// to interleaved RGB(A) in the same process, and the memory one open takes
// in the host's address space.
//
//   heif_bench.exe DIST_DIR [--reps N] FILE...      times, median of N
//   heif_bench.exe PROBE_MODULE --peak FILE...      one open's peak memory
//
// The peak is counted through the test-only reader module's platform
// table (the same objects as the shipped one): the C heap's live bytes
// (the libraries' blocks all reach it), the file's bytes in global memory
// and the pixels' mapped views, at their highest during the open. Wine's
// process counters do not follow its heap.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <libheif/heif.h>

#include <malloc.h>

#include "bench_support.h"
#include "host/input_plugin.h"
#include "reader/win32/reader_platform.h"

namespace {

std::vector<uint8_t> read_file(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path, "rb");
    if (!file)
        return bytes;
    fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(ftell(file)));
    fseek(file, 0, SEEK_SET);
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    fclose(file);
    return bytes;
}

// libheif alone: the file's primary image to interleaved 8-bit RGB(A), or
// 16-bit words for deeper pictures, as the reader asks for it.
bool bare_decode(const std::vector<uint8_t>& bytes, int* width, int* height)
{
    heif_context* context = heif_context_alloc();
    heif_context_set_max_decoding_threads(context, 0);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code ==
                  heif_error_Ok &&
              heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    if (ok) {
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
        const heif_chroma chroma = alpha ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                         : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
        ok = heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code == heif_error_Ok;
        if (ok) {
            *width = heif_image_get_width(image, heif_channel_interleaved);
            *height = heif_image_get_height(image, heif_channel_interleaved);
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return ok;
}

// What the reader holds in the host's address space, and its highest.
ReaderPlatform saved;
size_t held, held_peak, view_bytes;
void hold(size_t bytes)
{
    held += bytes;
    if (held > held_peak)
        held_peak = held;
}

void* __cdecl counted_malloc(size_t bytes)
{
    void* block = saved.malloc(bytes);
    if (block)
        hold(_msize(block));
    return block;
}
void* __cdecl counted_calloc(size_t count, size_t bytes)
{
    void* block = saved.calloc(count, bytes);
    if (block)
        hold(_msize(block));
    return block;
}
void* __cdecl counted_realloc(void* block, size_t bytes)
{
    const size_t before = block ? _msize(block) : 0;
    void* moved = saved.realloc(block, bytes);
    if (moved) {
        held -= before;
        hold(_msize(moved));
    } else if (bytes == 0) {
        held -= before;
    }
    return moved;
}
void __cdecl counted_free(void* block)
{
    if (block)
        held -= _msize(block);
    saved.free(block);
}
HGLOBAL WINAPI counted_global_alloc(UINT flags, SIZE_T bytes)
{
    HGLOBAL memory = saved.GlobalAlloc(flags, bytes);
    if (memory)
        hold(bytes);
    return memory;
}
HGLOBAL WINAPI counted_global_free(HGLOBAL memory)
{
    held -= GlobalSize(memory);
    return saved.GlobalFree(memory);
}
LPVOID WINAPI counted_map(HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T bytes)
{
    LPVOID view = saved.MapViewOfFile(mapping, access, high, low, bytes);
    if (view) {
        MEMORY_BASIC_INFORMATION region = {};
        VirtualQuery(view, &region, sizeof region);
        view_bytes += region.RegionSize;
        hold(region.RegionSize);
    }
    return view;
}
BOOL WINAPI counted_unmap(LPCVOID view)
{
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(view, &region, sizeof region);
    held -= region.RegionSize;
    return saved.UnmapViewOfFile(view);
}

void count_through(ReaderPlatform* platform)
{
    saved = *platform;
    platform->malloc = counted_malloc;
    platform->calloc = counted_calloc;
    platform->realloc = counted_realloc;
    platform->free = counted_free;
    platform->GlobalAlloc = counted_global_alloc;
    platform->GlobalFree = counted_global_free;
    platform->MapViewOfFile = counted_map;
    platform->UnmapViewOfFile = counted_unmap;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: heif_bench DIST_DIR [--reps N | --peak] FILE...\n");
        return 2;
    }
    bool peak = false;
    for (int i = 2; i < argc; ++i)
        peak = peak || strcmp(argv[i], "--peak") == 0;
    const std::string plugin = peak ? std::string(argv[1]) : std::string(argv[1]) + "\\Kesmond.aui";
    HMODULE module = LoadLibraryA(plugin.c_str());
    auto get = module ? reinterpret_cast<GetInputPluginTableFn>(
                            reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")))
                      : nullptr;
    INPUT_PLUGIN_TABLE* table = get ? get() : nullptr;
    auto get_platform = module ? reinterpret_cast<ReaderPlatform* (WINAPI*)(void)>(
                                     reinterpret_cast<void*>(GetProcAddress(module, "GetReaderPlatform")))
                               : nullptr;
    if (!table || (peak && !get_platform)) {
        fprintf(stderr, "heif_bench: cannot load %s\n", plugin.c_str());
        return 1;
    }
    int reps = 5;
    std::vector<const char*> files;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = atoi(argv[++i]);
        else if (strcmp(argv[i], "--peak") != 0)
            files.push_back(argv[i]);
    }

    if (peak) {
        count_through(get_platform());
        for (const char* file : files) {
            held = held_peak = view_bytes = 0;
            void* ih = table->func_open(file);
            INPUT_INFO info = {};
            if (!ih || !table->func_info_get(ih, &info)) {
                fprintf(stderr, "heif_bench: %s does not open\n", file);
                return 1;
            }
            const double pixels = 4.0 * info.format->biWidth * info.format->biHeight;
            printf("%-40s peak %6.1f MiB = %.2f x its 32-bit pixels (%.1f MiB); held once open: %.1f MiB "
                   "(the view just written)\n",
                   file, held_peak / 1048576.0, held_peak / pixels, pixels / 1048576, held / 1048576.0);
            table->func_close(ih);
        }
        return 0;
    }

    printf("%-40s %11s %10s %10s %7s\n", "file", "size", "bare ms", "open ms", "ratio");
    for (const char* file : files) {
        const std::vector<uint8_t> bytes = read_file(file);
        std::vector<double> bare, open;
        int width = 0, height = 0;
        for (int r = 0; r < reps; ++r) {
            double start = bench::now_ms();
            if (!bare_decode(bytes, &width, &height)) {
                fprintf(stderr, "heif_bench: libheif does not decode %s\n", file);
                return 1;
            }
            bare.push_back(bench::now_ms() - start);
            start = bench::now_ms();
            void* ih = table->func_open(file);
            open.push_back(bench::now_ms() - start);
            if (!ih) {
                fprintf(stderr, "heif_bench: %s does not open\n", file);
                return 1;
            }
            table->func_close(ih);
        }
        const double b = bench::median(bare), o = bench::median(open);
        printf("%-40s %5dx%-5d %10.1f %10.1f %7.3f\n", file, width, height, b, o, o / b);
    }
    return 0;
}
