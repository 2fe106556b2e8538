// PNG encodes in memory, in one 32-bit process, frame by frame: today's
// path as it stood before the writer had its own deflate (the SSE2 filter
// pass, then libdeflate level 1), its own deflate forced with the best and
// with the plain kernels, and libdeflate forced behind the new filter
// kernels. Prints a table, what the sample said and which way a probe of
// the frame keeps (png_export.h), and one `bench:` line per target;
// asserts nothing.
//   png_bench [--reps N] FRAME.bmp...
// Each frame is a 24-bit BMP (bench/photo_frame.py, bench/png_frames.py),
// named by its file name; names starting with "photo" get the photo
// targets, the others the mixed-content ones.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "writer/encode/png_encoder.cpp"
#include "png_filters.h"
#include "bench_support.h"

using bench::median;

namespace {

struct Path {
    const char* name;
    bool today;
    PngDeflate deflate;
    bool plain_kernels;    // run as on a processor without SSE2 and SSSE3
};

const Path PATHS[] = {
    {"today: filter pass + libdeflate L1", true, PngDeflate::library, false},
    {"own deflate, SSE2/SSSE3", false, PngDeflate::own, false},
    {"own deflate, plain kernels", false, PngDeflate::own, true},
    {"libdeflate L1, new filter", false, PngDeflate::library, false},
};
constexpr int PATH_COUNT = sizeof PATHS / sizeof PATHS[0];
enum { TODAY, OWN_SIMD, OWN_PLAIN, LIBRARY };

std::string base_name(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The targets, printed together after the tables.
std::vector<std::string> targets;

void target(const std::string& name, double ratio, double at_most, const char* figures)
{
    char line[512];
    snprintf(line, sizeof line, "bench: png %s ratio=%.3f target=<=%.2f %s %s", name.c_str(), ratio, at_most,
             ratio <= at_most ? "met" : "missed", figures);
    targets.push_back(line);
}

}  // namespace

int main(int argc, char** argv)
{
    int reps = 7;
    std::vector<std::string> frames;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            reps = atoi(argv[++i]);
        else
            frames.push_back(argv[i]);
    }
    if (frames.empty() || reps < 1) {
        fprintf(stderr, "usage: png_bench [--reps N] FRAME.bmp...\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    libdeflate_compressor* compressor = png_compressor_create();
    for (const std::string& file : frames) {
        int width = 0, height = 0;
        std::vector<uint8_t> rows;
        if (!bench::load_bmp_frame(file, &width, &height, &rows)) {
            fprintf(stderr, "png_bench: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::string name = base_name(file);
        FrameGeometry geometry;
        frame_geometry_make(width, height, &geometry);
        std::vector<uint8_t> filtered(png_filtered_size(geometry));
        std::vector<uint8_t> out(png_file_bound(geometry));

        DeflateSample sample;
        deflate_sample(rows.data(), geometry, filtered.data(), &sample);
        const double run_share = 100.0 * sample.run_bytes / sample.sampled_bytes;
        const double repeat_share =
            sample.literal_pixels ? 100.0 * sample.repeated_pixels / sample.literal_pixels : 0.0;

        // Paths of one repetition run back to back, in an order that turns.
        std::vector<double> ms[PATH_COUNT];
        size_t bytes[PATH_COUNT] = {};
        for (int r = 0; r < reps; ++r)
            for (int step = 0; step < PATH_COUNT; ++step) {
                const int p = (step + r) % PATH_COUNT;
                const Path& path = PATHS[p];
                cpu_features_hide(path.plain_kernels ? CPU_SSE2 | CPU_SSSE3 : 0);
                const double start = bench::now_ms();
                bytes[p] = path.today ? bench::png_encode_filter(bench::FILTER_UP, compressor, rows.data(), geometry,
                                                                 filtered.data(), out.data(), out.size())
                                      : png_encode_with(path.deflate, compressor, rows.data(), geometry,
                                                        filtered.data(), out.data(), out.size());
                ms[p].push_back(bench::now_ms() - start);
                if (bytes[p] == 0)
                    fprintf(stderr, "png_bench: %s failed on %s\n", path.name, name.c_str());
            }
        // A probe keeps the own deflate within 2 % of libdeflate's bytes.
        const bool library = bytes[OWN_SIMD] * 100 > bytes[LIBRARY] * 102;
        const int CHOSEN = library ? LIBRARY : OWN_SIMD;
        printf("\n== %s %dx%d, %d reps: sample runs %.1f %% of bytes, repeats %.2f %% of literal pixels -> %s ==\n",
               name.c_str(), width, height, reps, run_share, repeat_share, library ? "libdeflate" : "own deflate");
        printf("%-38s %10s %8s %12s %8s\n", "path", "ms", "x today", "bytes", "x today");
        double ratio[PATH_COUNT];
        for (int p = 0; p < PATH_COUNT; ++p) {
            std::vector<double> paired;
            for (int r = 0; r < reps; ++r)
                paired.push_back(ms[p][r] / ms[TODAY][r]);
            ratio[p] = median(paired);
            printf("%-38s %10.2f %8.3f %12zu %8.3f\n", PATHS[p].name, median(ms[p]), ratio[p], bytes[p],
                   static_cast<double>(bytes[p]) / bytes[TODAY]);
        }
        char figures[256];
        snprintf(figures, sizeof figures, "today_ms=%.2f chosen_ms=%.2f today_bytes=%zu chosen_bytes=%zu runs=%.1f%% "
                 "repeats=%.2f%% choice=%s", median(ms[TODAY]), median(ms[CHOSEN]), bytes[TODAY], bytes[CHOSEN],
                 run_share, repeat_share, library ? "libdeflate" : "own");
        const double size_ratio = static_cast<double>(bytes[CHOSEN]) / bytes[TODAY];
        if (name.compare(0, 5, "photo") == 0) {
            target(name + " encode chosen/today", ratio[CHOSEN], 0.10, figures);
            target(name + " bytes chosen/today", size_ratio, 1.00, figures);
            snprintf(figures, sizeof figures, "plain_ms=%.2f today_ms=%.2f", median(ms[OWN_PLAIN]), median(ms[TODAY]));
            target(name + " encode plain/today", ratio[OWN_PLAIN], 0.25, figures);
        } else {
            target(name + " encode chosen/today", ratio[CHOSEN], 1.00, figures);
            target(name + " bytes chosen/today", size_ratio, 1.02, figures);
        }
    }
    png_compressor_free(compressor);
    printf("\n");
    for (const std::string& line : targets)
        printf("%s\n", line.c_str());
    return 0;
}
