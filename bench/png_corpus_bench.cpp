// The PNG writer on real content (bench/png_corpus.py's clips), in one
// 32-bit process under Wine, three ways a repetition in an order that
// turns: the shipped Vantrel.auo through its table, the writer at commit
// 5f4f41d (before its own deflate) through its table, and libdeflate
// forced (the shipped encoder's library way, then the file written). Each
// clip is one export of its frames; a frame's time runs from the host
// handing over its pixels to the writer saying it is done, file write
// included. Prints per frame the way the shipped writer took (its file is
// libdeflate's byte for byte, or the own deflate's), times and bytes
// against the reference, per class medians and the goals; asserts nothing.
//   png_corpus_bench DIST_DIR REFERENCE.auo WORK_DIR MANIFEST [--reps N]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "host/output_plugin.h"
#include "writer/encode/png_encoder.h"
#include "bench_support.h"
#include "writer_refusal.h"

using bench::median;
using bench::now_ms;

namespace {

// A clip as the manifest lists it; its pixels are read only while it is
// measured (all of them would not fit a 32-bit process). A still is one
// picture served for every frame.
struct Clip {
    std::string kind, name;
    std::vector<std::string> files;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<size_t> picture_of;     // per frame
    size_t count() const { return files.size(); }
    const std::vector<uint8_t>& frame(size_t i) const { return pictures[picture_of[i]]; }
};

bool load_clip(Clip* clip)
{
    std::map<std::string, size_t> loaded;
    for (const std::string& file : clip->files) {
        auto at = loaded.find(file);
        if (at == loaded.end()) {
            std::vector<uint8_t> rows;
            if (!bench::load_bmp_frame(file, &clip->width, &clip->height, &rows)) {
                fprintf(stderr, "png_corpus_bench: cannot read %s\n", file.c_str());
                return false;
            }
            at = loaded.emplace(file, clip->pictures.size()).first;
            clip->pictures.push_back(std::move(rows));
        }
        clip->picture_of.push_back(at->second);
    }
    return !clip->pictures.empty();
}

// The host of one export: serves the clip's frames, stamps the times.
struct Host {
    const Clip* clip = nullptr;
    std::vector<double> served_at, done_at;
    int current = 0;
} host;

int HOST_CALL never_abort() { return 0; }
int HOST_CALL ignore_progress(int, int) { return 0; }
int HOST_CALL frame_done()
{
    host.done_at[host.current] = now_ms();
    return 0;
}
void* HOST_CALL serve(int frame, uint32_t)
{
    host.current = frame;
    void* rows = const_cast<uint8_t*>(host.clip->frame(frame).data());
    host.served_at[frame] = now_ms();
    return rows;
}

std::string frame_name(const std::string& stem, int i)
{
    char number[16];
    snprintf(number, sizeof number, "_%04d.png", i);
    return stem + number;
}

// One export of the clip; each frame's milliseconds, or empty on failure.
std::vector<double> export_clip(OUTPUT_PLUGIN_TABLE* table, const Clip& clip, const std::string& stem)
{
    const int n = static_cast<int>(clip.count());
    host.clip = &clip;
    host.served_at.assign(n, 0);
    host.done_at.assign(n, 0);
    const std::string output = stem + ".png";
    OUTPUT_INFO info = {};
    info.width = clip.width;
    info.height = clip.height;
    info.frame_count = n;
    info.frame_bytes = static_cast<int32_t>(clip.frame(0).size());
    info.output_file = output.c_str();
    info.is_abort = never_abort;
    info.show_progress = ignore_progress;
    info.frame_done = frame_done;
    info.get_video = serve;
    if (table->func_output(&info) != 1) {
        fprintf(stderr, "png_corpus_bench: export to %s failed (%s)\n", output.c_str(),
                bench::writer_refusal(info).c_str());
        return {};
    }
    std::vector<double> ms(n);
    for (int i = 0; i < n; ++i)
        ms[i] = host.done_at[i] - host.served_at[i];
    return ms;
}

// libdeflate forced: the shipped encoder's library way and a whole-file write per frame.
std::vector<double> library_clip(const Clip& clip, const std::string& stem)
{
    FrameGeometry geometry;
    frame_geometry_make(clip.width, clip.height, &geometry);
    std::vector<uint8_t> filtered(png_filtered_size(geometry)), out(png_file_bound(geometry));
    libdeflate_compressor* compressor = png_compressor_create();
    std::vector<double> ms;
    for (size_t i = 0; i < clip.count(); ++i) {
        const double start = now_ms();
        const size_t size = png_encode_with(PngDeflate::library, compressor,
                                            clip.frame(i).data(), geometry, filtered.data(), out.data(), out.size());
        const std::string name = frame_name(stem, static_cast<int>(i));
        const std::wstring wide(name.begin(), name.end());
        if (size == 0 || !bench::write_whole_file(wide.c_str(), out.data(), size))
            fprintf(stderr, "png_corpus_bench: libdeflate's %s failed\n", name.c_str());
        ms.push_back(now_ms() - start);
    }
    png_compressor_free(compressor);
    return ms;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(ftell(f)));
    fseek(f, 0, SEEK_SET);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    fclose(f);
    return bytes;
}

OUTPUT_PLUGIN_TABLE* load_table(const std::string& path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        return nullptr;
    const auto get = reinterpret_cast<GetOutputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
    return get ? get() : nullptr;
}

// "Z:/a/b" as a Windows path.
std::string windows_path(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::vector<Clip> read_manifest(const std::string& manifest)
{
    std::vector<Clip> clips;
    FILE* f = fopen(manifest.c_str(), "r");
    if (!f)
        return clips;
    char line[16384];
    while (fgets(line, sizeof line, f)) {
        Clip clip;
        char* save = nullptr;
        const char* kind = strtok_r(line, " \n", &save);
        const char* name = strtok_r(nullptr, " \n", &save);
        const char* count = strtok_r(nullptr, " \n", &save);
        if (!kind || !name || !count)
            continue;
        clip.kind = kind;
        clip.name = name;
        for (int i = 0; i < atoi(count); ++i) {
            const char* file = strtok_r(nullptr, " \n", &save);
            if (file)
                clip.files.push_back(windows_path(std::string("Z:") + file));
        }
        if (!clip.files.empty())
            clips.push_back(std::move(clip));
    }
    fclose(f);
    return clips;
}

struct ClipResult {
    std::string kind;
    double time_ratio;      // the shipped writer's time over the reference's, the whole clip
    double steady_ratio;    // the same without the first frame, which always probes
    double probe_ratio;     // that first frame's time over the reference's
    double bytes_ratio;     // its bytes over the reference's, the whole clip
    double worst_bytes_ratio;   // the largest of any frame
    double library_time_ratio;
};

enum { SHIPPED, REFERENCE, LIBRARY, WAYS };
const char* const WAY_NAMES[WAYS] = {"shipped", "5f4f41d", "libdeflate"};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: png_corpus_bench DIST_DIR REFERENCE.auo WORK_DIR MANIFEST [--reps N]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string dist = argv[1], work = argv[3];
    int reps = 3;
    for (int i = 5; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
    // The reference under a name of its own, so both modules load side by side.
    const std::string reference = work + "\\Vantrel_5f4f41d.auo";
    CopyFileA(argv[2], reference.c_str(), FALSE);
    OUTPUT_PLUGIN_TABLE* tables[2] = {load_table(dist + "\\Vantrel.auo"), load_table(reference)};
    if (!tables[0] || !tables[1]) {
        fprintf(stderr, "png_corpus_bench: cannot load the writers\n");
        return 1;
    }
    std::vector<Clip> clips = read_manifest(argv[4]);
    if (clips.empty()) {
        fprintf(stderr, "png_corpus_bench: no clips in %s\n", argv[4]);
        return 1;
    }
    for (const char* way : WAY_NAMES)
        CreateDirectoryA((work + "\\" + way).c_str(), nullptr);

    std::vector<ClipResult> results;
    printf("%-34s %5s %-7s %9s %9s %9s %7s %11s %11s %11s %7s\n", "clip", "frame", "way", "ms", "ref ms", "lib ms",
           "x ref", "bytes", "ref bytes", "lib bytes", "x ref");
    for (Clip& clip : clips) {
        if (!load_clip(&clip))
            return 1;
        const int n = static_cast<int>(clip.count());
        std::vector<std::vector<double>> ms[WAYS];
        for (auto& m : ms)
            m.assign(n, {});
        std::string stems[WAYS];
        for (int w = 0; w < WAYS; ++w)
            stems[w] = work + "\\" + WAY_NAMES[w] + "\\" + clip.kind + "-" + clip.name;
        for (int r = 0; r < reps; ++r)
            for (int step = 0; step < WAYS; ++step) {
                const int w = (step + r) % WAYS;
                const std::vector<double> got =
                    w == LIBRARY ? library_clip(clip, stems[w]) : export_clip(tables[w], clip, stems[w]);
                for (int i = 0; i < n && i < static_cast<int>(got.size()); ++i)
                    ms[w][i].push_back(got[i]);
            }
        double total_ms[WAYS] = {}, total_bytes[WAYS] = {}, worst = 0, first_ms[WAYS] = {};
        for (int i = 0; i < n; ++i) {
            std::vector<uint8_t> files[WAYS];
            double frame_ms[WAYS];
            for (int w = 0; w < WAYS; ++w) {
                files[w] = read_file(frame_name(stems[w], i));
                frame_ms[w] = median(ms[w][i]);
                total_ms[w] += frame_ms[w];
                if (i == 0)
                    first_ms[w] = frame_ms[w];
                total_bytes[w] += static_cast<double>(files[w].size());
            }
            const double bytes_ratio = static_cast<double>(files[SHIPPED].size()) / files[REFERENCE].size();
            worst = bytes_ratio > worst ? bytes_ratio : worst;
            printf("%-34s %5d %-7s %9.2f %9.2f %9.2f %7.3f %11zu %11zu %11zu %7.3f\n",
                   (clip.kind + "-" + clip.name).c_str(), i, files[SHIPPED] == files[LIBRARY] ? "library" : "own",
                   frame_ms[SHIPPED], frame_ms[REFERENCE], frame_ms[LIBRARY], frame_ms[SHIPPED] / frame_ms[REFERENCE],
                   files[SHIPPED].size(), files[REFERENCE].size(), files[LIBRARY].size(), bytes_ratio);
        }
        clip.pictures.clear();
        clip.pictures.shrink_to_fit();
        const double steady = n > 1 ? (total_ms[SHIPPED] - first_ms[SHIPPED]) / (total_ms[REFERENCE] - first_ms[REFERENCE])
                                    : total_ms[SHIPPED] / total_ms[REFERENCE];
        results.push_back({clip.kind, total_ms[SHIPPED] / total_ms[REFERENCE], steady,
                           first_ms[SHIPPED] / first_ms[REFERENCE], total_bytes[SHIPPED] / total_bytes[REFERENCE],
                           worst, total_ms[LIBRARY] / total_ms[REFERENCE]});
        printf("%-34s  clip: time %.3fx (%.3fx after the first frame, which probes at %.3fx), bytes %.3fx "
               "(worst frame %.3fx); libdeflate forced %.3fx time\n",
               (clip.kind + "-" + clip.name).c_str(), results.back().time_ratio, steady, results.back().probe_ratio,
               results.back().bytes_ratio, worst, results.back().library_time_ratio);
    }

    // Per class: medians of the clips' ratios, the largest, and the goals.
    struct Goal {
        const char* kind;
        double median_time, max_time, median_bytes, max_bytes;
    };
    const Goal goals[] = {
        {"photo", 0.25, 0.35, 1.00, 1.02},
        {"video", 0.40, 0, 0, 1.02},
        {"art", 0, 0, 0, 1.02},
        {"screen", 1.03, 1.03, 0, 1.02},
        {"title", 1.03, 1.03, 0, 1.02},
    };
    printf("\n");
    for (const Goal& g : goals) {
        std::vector<double> time, bytes, steady, probe;
        double max_time = 0, max_bytes = 0;
        for (const ClipResult& r : results)
            if (r.kind == g.kind) {
                time.push_back(r.time_ratio);
                steady.push_back(r.steady_ratio);
                probe.push_back(r.probe_ratio);
                bytes.push_back(r.bytes_ratio);
                max_time = r.time_ratio > max_time ? r.time_ratio : max_time;
                max_bytes = r.worst_bytes_ratio > max_bytes ? r.worst_bytes_ratio : max_bytes;
            }
        if (time.empty())
            continue;
        const std::string figures =
            bench::strf("clips=%zu max_time=%.3f median_after_first=%.3f median_probe_frame=%.3f median_bytes=%.3f "
                        "max_frame_bytes=%.3f",
                        time.size(), max_time, median(steady), median(probe), median(bytes), max_bytes);
        bench::add_target(std::string("png corpus ") + g.kind + " time median", median(time), true, g.median_time,
                          true, figures);
        if (g.max_time)
            bench::add_target(std::string("png corpus ") + g.kind + " time max", max_time, true, g.max_time, true, figures);
        if (g.median_bytes)
            bench::add_target(std::string("png corpus ") + g.kind + " bytes median", median(bytes), true,
                              g.median_bytes, true, figures);
        bench::add_target(std::string("png corpus ") + g.kind + " bytes max frame", max_bytes, true, g.max_bytes,
                          true, figures);
    }
    bench::print_targets();
    return 0;
}
