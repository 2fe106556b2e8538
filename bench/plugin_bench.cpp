// Measures the writer side by side with the paths it replaces, in one
// process, and prints each target as a ratio (bench/reader_bench.cpp does
// the same for the reader). The writer runs through its table, a real multi-frame export
// per format, beside the old GDI+ path as a bare loop and the bare library
// floor (the file write, libdeflate on filtered rows, tjCompress2), on a
// photo-like frame and the synthetic one at 1080p and 4K.
//   plugin_bench DIST_DIR WORK_DIR [--reps N] [--frames N] [--reps-4k N] [--frames-4k N]
//                [--photo FILE.bmp]... [--ref OLD_VANTREL.auo]
// Each --photo is a 24-bit BMP (its pixel data are the host's format-0
// rows): bench/photo_frame.py's made one, named photo_WxH.bmp, or a real
// photo's crop by bench/real_frames.py, real_WxH.bmp; its size picks the
// row it fills, its name's first word labels it. The synthetic frames are
// left in WORK_DIR as synthetic_WxH.bmp for bench/ffmpeg_bench.py. TIFF,
// GIF and WebP, which libraries encode, are timed beside the writer given
// with --ref (an earlier build, whose TIFF and GIF went through GDI+), as
// "today".
// Internally it also runs itself as  plugin_bench DIST_DIR WORK_DIR
// --memory EXT FRAME RESULT  to measure one export's memory in a fresh process.
#include <windows.h>
#include <gdiplus.h>
#include <psapi.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <turbojpeg.h>

#include "host/output_plugin.h"
#include "bench_support.h"

using namespace Gdiplus;
using bench::file_size;
using bench::find_encoder;
using bench::load_bmp_frame;
using bench::now_ms;
using bench::stride_of;
using bench::write_whole_file;
using bench::add_target;
using bench::median;
using bench::print_targets;
using bench::strf;

namespace {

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

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 54 header bytes of a 24-bit bottom-up BMP over host rows.
void bmp_file_headers(int width, int height, uint8_t out[54])
{
    const uint32_t image = static_cast<uint32_t>(stride_of(width)) * height;
    memset(out, 0, 54);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, 54 + image);
    put32(out + 10, 54);
    put32(out + 14, 40);
    put32(out + 18, static_cast<uint32_t>(width));
    put32(out + 22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 24;
    put32(out + 34, image);
    put32(out + 38, 3780);
    put32(out + 42, 3780);
}

struct Encoders {
    CLSID bmp, png, jpeg;
};

// A --photo's label: its file name up to the first '_' (photo, real).
std::string label_of(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return name.substr(0, name.find('_'));
}

// What any writer of this kind must do per frame: section, copy, image, save.
double bare_export_ms(int frames, const std::wstring& stem, const CLSID& encoder,
                      const wchar_t* ext, long quality, bool with_quality)
{
    const double start = now_ms();
    for (int i = 0; i < frames; ++i) {
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d%ls", stem.c_str(), i, ext);
        bench::gdiplus_save_frame(host.frame, host.width, host.height, encoder, name,
                                  with_quality ? &quality : nullptr);
    }
    return (now_ms() - start) / frames;
}

void fill_output_info(OUTPUT_INFO* info, int frames, const std::string& output)
{
    *info = {};
    info->width = host.width;
    info->height = host.height;
    info->frame_count = frames;
    info->frame_bytes = static_cast<int32_t>(host.frame.size());
    info->output_file = output.c_str();
    info->is_abort = never_abort;
    info->show_progress = ignore_progress;
    info->frame_done = ignore_done;
    info->get_video = serve_frame;
}

double plugin_export_ms(OUTPUT_PLUGIN_TABLE* table, int frames, const std::string& output)
{
    OUTPUT_INFO info;
    fill_output_info(&info, frames, output);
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

void remove_sequence(const std::wstring& stem, const wchar_t* ext, int frames)
{
    for (int i = 0; i < frames; ++i) {
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d%ls", stem.c_str(), i, ext);
        DeleteFileW(name);
    }
}

// PNG's `up` filter over host rows into top-down RGB scanlines with their
// filter bytes (the top one unfiltered): the bytes the writer deflates.
void filter_up(const uint8_t* rows, int width, int height, std::vector<uint8_t>* out)
{
    const size_t n = static_cast<size_t>(width) * 3, stride = stride_of(width);
    out->resize((n + 1) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows + (height - 1 - y) * stride;
        const uint8_t* above = y ? row + stride : nullptr;
        uint8_t* line = out->data() + y * (n + 1);
        line[0] = above ? 2 : 0;
        for (size_t x = 0; x < n; x += 3)
            for (int c = 0; c < 3; ++c) {
                const size_t from = x + 2 - c;
                line[1 + x + c] = static_cast<uint8_t>(row[from] - (above ? above[from] : 0));
            }
    }
}

// The library floor of one format: an encode (none for BMP) and a file write
// per frame, timed apart; inputs prepared outside the timing.
struct Floor {
    double encode_ms = 0, write_ms = 0;
    long long bytes = 0;
    double total() const { return encode_ms + write_ms; }
};

Floor bmp_floor(int frames, const std::wstring& stem)
{
    std::vector<uint8_t> file(54 + host.frame.size());
    bmp_file_headers(host.width, host.height, file.data());
    memcpy(file.data() + 54, host.frame.data(), host.frame.size());
    Floor f;
    const double start = now_ms();
    for (int i = 0; i < frames; ++i) {
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d.bmp", stem.c_str(), i);
        if (!write_whole_file(name, file.data(), file.size()))
            fprintf(stderr, "bench: BMP floor write failed\n");
    }
    f.write_ms = (now_ms() - start) / frames;
    f.bytes = static_cast<long long>(file.size());
    return f;
}

// libdeflate level 1 on already-filtered rows, then the zlib stream to a file.
Floor png_floor(int frames, const std::wstring& stem, const std::vector<uint8_t>& filtered)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, filtered.size()));
    Floor f;
    for (int i = 0; i < frames; ++i) {
        const double start = now_ms();
        const size_t size = libdeflate_zlib_compress(c, filtered.data(), filtered.size(), out.data(), out.size());
        const double packed = now_ms();
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d.zlib", stem.c_str(), i);
        if (size == 0 || !write_whole_file(name, out.data(), size))
            fprintf(stderr, "bench: PNG floor failed\n");
        f.encode_ms += packed - start;
        f.write_ms += now_ms() - packed;
        f.bytes = static_cast<long long>(size);
    }
    libdeflate_free_compressor(c);
    f.encode_ms /= frames;
    f.write_ms /= frames;
    return f;
}

// tjCompress2 on the host rows as they are (BGR, bottom-up), set as the
// writer is: 4:2:0, q75, the accurate DCT; then the file.
Floor jpeg_floor(int frames, const std::wstring& stem)
{
    tjhandle tj = tjInitCompress();
    std::vector<uint8_t> out(tjBufSize(host.width, host.height, TJSAMP_420));
    Floor f;
    for (int i = 0; i < frames; ++i) {
        unsigned char* buffer = out.data();
        unsigned long size = static_cast<unsigned long>(out.size());
        const double start = now_ms();
        const int result = tjCompress2(tj, host.frame.data(), host.width, stride_of(host.width), host.height,
                                       TJPF_BGR, &buffer, &size, TJSAMP_420, 75,
                                       TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_NOREALLOC);
        const double packed = now_ms();
        wchar_t name[300];
        swprintf(name, 300, L"%ls_%04d.jpg", stem.c_str(), i);
        if (result != 0 || !write_whole_file(name, buffer, size))
            fprintf(stderr, "bench: JPEG floor failed: %s\n", tjGetErrorStr2(tj));
        f.encode_ms += packed - start;
        f.write_ms += now_ms() - packed;
        f.bytes = static_cast<long long>(size);
    }
    tjDestroy(tj);
    f.encode_ms /= frames;
    f.write_ms /= frames;
    return f;
}

struct Row {
    double ms;
    long long bytes;
};

// TIFF, GIF and WebP through the writer's table beside the same export
// through today's writer (ref, when given), repetitions interleaved; the
// bounds: TIFF at most 0.35 x today's time at no more bytes, GIF at most
// 1.5 x today's time; WebP (BMP bytes today) is printed, and set against
// FFmpeg's libwebp by bench/ffmpeg_bench.py.
void library_cases(OUTPUT_PLUGIN_TABLE* table, OUTPUT_PLUGIN_TABLE* ref, const std::string& work, const char* kind,
                   int frames, int reps)
{
    const std::string tag = strf("%dx%d_%s", host.width, host.height, kind);
    const struct {
        const char* label;
        const char* ext;
        const wchar_t* wext;
        double bound;   // writer/today, at most; 0: printed
    } formats[] = {{"tiff", ".tif", L".tif", 0.35}, {"gif", ".gif", L".gif", 1.5}, {"webp", ".webp", L".webp", 0}};
    printf("\n== %s: %d frames x %d reps, median ms/frame, libraries' formats ==\n", tag.c_str(), frames, reps);
    printf("%-6s %-34s %10s %12s\n", "format", "path", "ms/frame", "bytes/file");
    for (const auto& format : formats) {
        const std::string writer_stem = work + "\\w_" + tag;
        const std::string ref_stem = work + "\\r_" + tag;
        std::vector<double> writer, today, ratio;
        long long writer_bytes = 0, today_bytes = 0;
        for (int r = 0; r < reps; ++r) {
            for (int step = 0; step < (ref ? 2 : 1); ++step) {
                const bool ours = (step + r) % 2 == 0 || !ref;
                const std::string& stem = ours ? writer_stem : ref_stem;
                const double ms = plugin_export_ms(ours ? table : ref, frames, stem + format.ext);
                (ours ? writer : today).push_back(ms);
                (ours ? writer_bytes : today_bytes) = file_size(widen(stem) + L"_0000" + format.wext);
                remove_sequence(widen(stem), format.wext, frames);
            }
            if (ref)
                ratio.push_back(writer.back() / today.back());
        }
        printf("%-6s %-34s %10.2f %12lld\n", format.label, "writer (Vantrel.auo, its table)", median(writer),
               writer_bytes);
        if (ref)
            printf("%-6s %-34s %10.2f %12lld\n", format.label, "today (--ref, its table)", median(today),
                   today_bytes);
        const std::string figures = strf("writer_ms=%.2f today_ms=%.2f writer_bytes=%lld today_bytes=%lld",
                                         median(writer), ref ? median(today) : 0.0, writer_bytes, today_bytes);
        const bool size_ok = format.bound != 0.35 || (writer_bytes > 0 && writer_bytes <= today_bytes);
        add_target("writer/today " + tag + "_" + format.label + (format.bound == 0.35 ? " (and size <=)" : ""),
                   ref ? median(ratio) : 0, true, ref ? format.bound : 0, size_ok, figures);
    }
}

// Writer, GDI+ path and floor for the three formats on the frame in host,
// repetitions interleaved so a drift of the machine reaches every path alike.
void writer_cases(OUTPUT_PLUGIN_TABLE* table, const Encoders& enc, const std::string& work, const char* kind,
                  int frames, int reps)
{
    const std::string tag = strf("%dx%d_%s", host.width, host.height, kind);
    const std::wstring wtag = widen(tag);
    const std::wstring wwork = widen(work);
    std::vector<uint8_t> filtered;
    filter_up(host.frame.data(), host.width, host.height, &filtered);

    const struct {
        const char* label;
        const char* ext;
        const wchar_t* wext;
        const CLSID* clsid;
    } formats[] = {{"bmp", ".bmp", L".bmp", &enc.bmp}, {"png", ".png", L".png", &enc.png}, {"jpeg", ".jpg", L".jpg", &enc.jpeg}};

    printf("\n== %s: %d frames x %d reps, median ms/frame ==\n", tag.c_str(), frames, reps);
    printf("%-6s %-34s %10s %12s\n", "format", "path", "ms/frame", "bytes/file");
    for (int fi = 0; fi < 3; ++fi) {
        const auto& format = formats[fi];
        const std::string writer_stem = work + "\\w_" + tag;
        const std::wstring gdip_stem = wwork + L"\\g_" + wtag;
        const std::wstring floor_stem = wwork + L"\\f_" + wtag;
        std::vector<double> writer, gdip, encode, total;
        Floor floor;
        const wchar_t* floor_ext = fi == 0 ? L".bmp" : fi == 1 ? L".zlib" : L".jpg";
        long long writer_bytes = 0, gdip_bytes = 0;
        for (int r = 0; r < reps; ++r) {
            // Every path writes new files (on this disk a replaced file's
            // blocks are freed and discarded at a cost of their own) into a
            // page cache holding nothing of the other paths: each path's files
            // are removed once measured, before any write-back. The order
            // turns with each repetition.
            for (int step = 0; step < 3; ++step) {
                const int path = (step + r) % 3;
                if (path == 0) {
                    writer.push_back(plugin_export_ms(table, frames, writer_stem + format.ext));
                    writer_bytes = file_size(widen(writer_stem) + L"_0000" + format.wext);
                    remove_sequence(widen(writer_stem), format.wext, frames);
                } else if (path == 1) {
                    gdip.push_back(bare_export_ms(frames, gdip_stem, *format.clsid, format.wext, 75, fi == 2));
                    gdip_bytes = file_size(gdip_stem + L"_0000" + format.wext);
                    remove_sequence(gdip_stem, format.wext, frames);
                } else {
                    floor = fi == 0   ? bmp_floor(frames, floor_stem)
                            : fi == 1 ? png_floor(frames, floor_stem, filtered)
                                      : jpeg_floor(frames, floor_stem);
                    remove_sequence(floor_stem, floor_ext, frames);
                    encode.push_back(floor.encode_ms);
                    total.push_back(floor.total());
                }
            }
        }
        // Ratios pair the paths of one repetition, which ran back to back.
        std::vector<double> to_floor, from_gdip;
        for (int r = 0; r < reps; ++r) {
            to_floor.push_back(writer[r] / total[r]);
            from_gdip.push_back(gdip[r] / writer[r]);
        }
        const Row w = {median(writer), writer_bytes};
        const Row g = {median(gdip), gdip_bytes};
        const Row f = {median(total), floor.bytes};
        printf("%-6s %-34s %10.2f %12lld\n", format.label, "writer (Vantrel.auo, its table)", w.ms, w.bytes);
        printf("%-6s %-34s %10.2f %12lld\n", format.label, "GDI+ bare loop", g.ms, g.bytes);
        if (fi == 0) {
            printf("%-6s %-34s %10.2f %12lld\n", format.label, "floor: one WriteFile (+create/close)", f.ms, f.bytes);
        } else {
            printf("%-6s %-34s %10.2f %12s\n", format.label,
                   fi == 1 ? "floor: libdeflate L1, filtered rows" : "floor: tjCompress2", median(encode), "");
            printf("%-6s %-34s %10.2f %12lld\n", format.label, "floor: the above + its file write", f.ms, f.bytes);
        }
        const std::string name = tag + "_" + format.label;
        // PNG of a photo-like frame takes the writer's own deflate, which
        // must be 5x faster than libdeflate's floor (and so than the writer
        // before it, which was that floor plus its filter pass).
        const bool own_deflate = fi == 1 && strcmp(kind, "photo") == 0;
        add_target("writer/floor " + name, median(to_floor), true, own_deflate ? 0.20 : 1.10, true,
                   strf("writer_ms=%.2f floor_ms=%.2f floor_encode_ms=%.2f writer_bytes=%lld floor_bytes=%lld", w.ms,
                        f.ms, median(encode), w.bytes, f.bytes));
        const double bound = fi == 0 ? 4.0 : fi == 1 ? 2.5 : 5.0;
        const bool size_ok = fi != 1 || (w.bytes > 0 && w.bytes <= g.bytes);
        add_target("gdiplus/writer " + name + (fi == 1 ? " (and size <=)" : ""), median(from_gdip), false, bound, size_ok,
                   strf("gdiplus_ms=%.2f writer_ms=%.2f gdiplus_bytes=%lld writer_bytes=%lld", g.ms, w.ms, g.bytes,
                        w.bytes));
    }
}

// Private committed bytes of the whole process: every page an allocation
// holds, touched or not, whichever heap or library made it.
size_t committed_private()
{
    size_t total = 0;
    MEMORY_BASIC_INFORMATION m;
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m;) {
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE)
            total += m.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return total;
}

size_t resident()
{
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.WorkingSetSize;
}

struct MemoryWatch {
    size_t commit_base = 0, rss_base = 0;
    volatile LONG stop = 0;
    size_t commit_peak = 0, rss_peak = 0;
    void sample()
    {
        commit_peak = std::max(commit_peak, committed_private());
        rss_peak = std::max(rss_peak, resident());
    }
} watch;

DWORD WINAPI watch_thread(void*)
{
    while (!watch.stop)
        watch.sample();
    return 0;
}

void* HOST_CALL serve_frame_watched(int frame, uint32_t format)
{
    watch.sample();
    return serve_frame(frame, format);
}

int HOST_CALL done_watched()
{
    watch.sample();
    return 0;
}

// In a fresh process: one export of a few frames with a thread sampling the
// process's committed private bytes and resident set all along, and the
// callbacks sampling too. The host's frame is made before the base is taken.
int memory_child(OUTPUT_PLUGIN_TABLE* table, const std::string& work, const char* ext, const char* frame,
                 const char* result)
{
    if (strcmp(frame, "synthetic") == 0)
        fill_frame(1920, 1080);
    else if (!load_bmp_frame(frame, &host.width, &host.height, &host.frame))
        return 1;
    OUTPUT_INFO info;
    const std::string output = work + "\\m_" + std::to_string(host.width) + ext;
    fill_output_info(&info, 4, output);
    info.get_video = serve_frame_watched;
    info.frame_done = done_watched;
    HANDLE thread = CreateThread(nullptr, 0, watch_thread, nullptr, CREATE_SUSPENDED, nullptr);
    watch.commit_base = committed_private();
    watch.rss_base = resident();
    watch.commit_peak = watch.commit_base;
    watch.rss_peak = watch.rss_base;
    ResumeThread(thread);
    const int ok = table->func_output(&info);
    watch.stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    watch.sample();
    FILE* f = fopen(result, "w");
    if (!f)
        return 1;
    fprintf(f, "%d %zu %zu %zu\n", ok, host.frame.size(), watch.commit_peak - watch.commit_base,
            watch.rss_peak - watch.rss_base);
    fclose(f);
    return ok == 1 ? 0 : 1;
}

void memory_cases(const std::string& dist, const std::string& work, const std::string& photo)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    printf("\n== writer's peak extra memory during one 4-frame export at 1920x1080 (%s frame), fresh process ==\n",
           photo.empty() ? "synthetic" : "photo");
    printf("%-6s %16s %10s %16s %10s\n", "format", "committed bytes", "x frame", "resident bytes", "x frame");
    // TIFF, GIF and WebP are the libraries' encoders: printed, with no bound of ours.
    for (const char* ext : {".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"}) {
        const std::string result = work + "\\memory.txt";
        DeleteFileA(result.c_str());
        std::wstring command = L"\"" + std::wstring(self) + L"\" \"" + widen(dist) + L"\" \"" + widen(work) +
                               L"\" --memory " + widen(ext) + L" \"" +
                               widen(photo.empty() ? "synthetic" : photo) + L"\" \"" + widen(result) + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            fprintf(stderr, "bench: cannot start the memory run\n");
            return;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        int ok = 0;
        size_t frame = 0, commit = 0, rss = 0;
        FILE* f = fopen(result.c_str(), "r");
        if (!f || fscanf(f, "%d %zu %zu %zu", &ok, &frame, &commit, &rss) != 4 || ok != 1 || frame == 0) {
            fprintf(stderr, "bench: memory run for %s failed\n", ext);
            if (f)
                fclose(f);
            continue;
        }
        fclose(f);
        const double x = static_cast<double>(commit) / frame;
        printf("%-6s %16zu %10.3f %16zu %10.3f\n", ext + 1, commit, x, rss, static_cast<double>(rss) / frame);
        if (strcmp(ext, ".tif") != 0 && strcmp(ext, ".gif") != 0 && strcmp(ext, ".webp") != 0)
            add_target(strf("memory/frame 1920x1080_%s", ext + 1), x, true, 2.5, true,
                       strf("committed=%zu resident=%zu frame_bytes=%zu", commit, rss, frame));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: plugin_bench DIST_DIR WORK_DIR [--reps N] [--frames N] [--reps-4k N] "
                        "[--frames-4k N] [--photo FILE.bmp]...\n");
        return 2;
    }
    const std::string dist = argv[1];
    const std::string work = argv[2];
    int reps = 5, frames = 8, reps_4k = 3, frames_4k = 4;
    std::vector<std::string> photos;
    const char* ref_path = nullptr;
    const char* memory_ext = nullptr;
    const char* memory_frame = nullptr;
    const char* memory_result = nullptr;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--reps") == 0) reps = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--frames") == 0) frames = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--reps-4k") == 0) reps_4k = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--frames-4k") == 0) frames_4k = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--photo") == 0) photos.push_back(argv[i + 1]);
        if (strcmp(argv[i], "--ref") == 0) ref_path = argv[i + 1];
        if (strcmp(argv[i], "--memory") == 0 && i + 3 < argc) {
            memory_ext = argv[i + 1];
            memory_frame = argv[i + 2];
            memory_result = argv[i + 3];
            i += 2;
        }
    }
    CreateDirectoryA(work.c_str(), nullptr);
    setvbuf(stdout, nullptr, _IONBF, 0);

    HMODULE writer = LoadLibraryA((dist + "/Vantrel.auo").c_str());
    if (!writer) {
        fprintf(stderr, "bench: cannot load Vantrel.auo from %s\n", dist.c_str());
        return 1;
    }
    auto get_output = reinterpret_cast<GetOutputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(writer, "GetOutputPluginTable")));
    OUTPUT_PLUGIN_TABLE* out_table = get_output();
    if (memory_ext)
        return memory_child(out_table, work, memory_ext, memory_frame, memory_result);
    OUTPUT_PLUGIN_TABLE* ref_table = nullptr;
    if (ref_path) {
        // Under a name of its own, so it loads beside the writer, not as it.
        const std::string copy = work + "\\Vantrel_today.auo";
        HMODULE ref = CopyFileA(ref_path, copy.c_str(), FALSE) ? LoadLibraryA(copy.c_str()) : nullptr;
        auto get_ref = ref ? reinterpret_cast<GetOutputPluginTableFn>(
                                 reinterpret_cast<void*>(GetProcAddress(ref, "GetOutputPluginTable")))
                           : nullptr;
        if (!get_ref) {
            fprintf(stderr, "bench: cannot load the writer of today from %s\n", ref_path);
            return 1;
        }
        ref_table = get_ref();
    }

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

    // Writer cases: each size with the photo-like frame of that size, if
    // given, and the synthetic one.
    std::string photo_1080;
    const struct { int w, h; } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        const bool small = size.w == 1920;
        for (const std::string& photo : photos) {
            int w = 0, h = 0;
            std::vector<uint8_t> rows;
            if (!load_bmp_frame(photo, &w, &h, &rows)) {
                fprintf(stderr, "bench: cannot read %s\n", photo.c_str());
                return 1;
            }
            if (w != size.w || h != size.h)
                continue;
            if (small && photo_1080.empty())
                photo_1080 = photo;
            host.width = w;
            host.height = h;
            host.frame.swap(rows);
            const std::string label = label_of(photo);
            writer_cases(out_table, enc, work, label.c_str(), small ? frames : frames_4k, small ? reps : reps_4k);
            library_cases(out_table, ref_table, work, label.c_str(), small ? frames : frames_4k,
                          small ? reps : reps_4k);
        }
        fill_frame(size.w, size.h);
        {
            // The same frame for the native FFmpeg run.
            uint8_t headers[54];
            bmp_file_headers(host.width, host.height, headers);
            std::vector<uint8_t> file(headers, headers + 54);
            file.insert(file.end(), host.frame.begin(), host.frame.end());
            write_whole_file(widen(work + strf("\\synthetic_%dx%d.bmp", size.w, size.h)).c_str(), file.data(),
                             file.size());
        }
        writer_cases(out_table, enc, work, "synthetic", small ? frames : frames_4k, small ? reps : reps_4k);
        library_cases(out_table, ref_table, work, "synthetic", small ? frames : frames_4k, small ? reps : reps_4k);
    }
    memory_cases(dist, work, photo_1080);
    print_targets();
    printf("\n%-34s %12s %12s %8s   %s\n", "case", "plug-in", "bare", "ratio", "target");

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

    GdiplusShutdown(token);
    FreeLibrary(writer);
    return 0;
}
