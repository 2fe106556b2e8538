// The cost of colour management in the reader: open + close of one
// 4000x3000 JPEG through Kesmond.aui's table, without a profile, with an
// sRGB profile (recognised: nothing to convert), with Display P3 and Adobe
// RGB (the reader's own tables) and as CMYK (Little CMS), medians of
// interleaved repetitions, and each against the file without a profile.
//     colour_bench.exe DIST_DIR PHOTO_DIR [--reps N]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "reader_refusal.h"
#include "host/input_plugin.h"

using bench::median;

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: colour_bench DIST_DIR PHOTO_DIR [--reps N]\n");
        return 2;
    }
    const std::string dist = argv[1], photos = argv[2];
    int reps = 9;
    for (int i = 3; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
    HMODULE reader = LoadLibraryA((dist + "/Kesmond.aui").c_str());
    auto get_table = reader ? reinterpret_cast<INPUT_PLUGIN_TABLE* (WINAPI*)()>(
                                  reinterpret_cast<void*>(GetProcAddress(reader, "GetInputPluginTable")))
                            : nullptr;
    INPUT_PLUGIN_TABLE* table = get_table ? get_table() : nullptr;
    if (!table) {
        fprintf(stderr, "colour_bench: no Kesmond.aui in %s\n", dist.c_str());
        return 1;
    }
    struct Case {
        const char* name;
        const char* target;
        std::vector<double> ms;
    } cases[] = {
        {"none", "(baseline)", {}},
        {"srgb", "nothing measurable", {}},
        {"p3", "<= 1.25", {}},
        {"adobe", "<= 1.25", {}},
        {"cmyk", "(print only)", {}},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    std::vector<std::vector<double>> ratios(count);
    for (int r = 0; r < reps + 1; ++r) {
        // The order turns with the repetition; the first round warms up.
        double round[sizeof cases / sizeof cases[0]] = {};
        for (size_t k = 0; k < count; ++k) {
            const size_t index = (k + r) % count;
            const std::string file = photos + "/photo_" + cases[index].name + ".jpg";
            const double t0 = bench::now_ms();
            void* ih = table->func_open(file.c_str());
            if (!ih) {
                fprintf(stderr, "colour_bench: %s does not open (%s)\n", file.c_str(),
                        bench::reader_refusal(file).c_str());
                return 1;
            }
            table->func_close(ih);
            round[index] = bench::now_ms() - t0;
        }
        if (r == 0)
            continue;
        for (size_t k = 0; k < count; ++k) {
            cases[k].ms.push_back(round[k]);
            ratios[k].push_back(round[k] / round[0]);
        }
    }
    // Ratios are paired within a repetition, then their median taken.
    printf("%-34s %10s %8s   %s\n", "reader open+close 4000x3000 JPEG", "ms", "/ none", "target");
    for (size_t k = 0; k < count; ++k)
        printf("%-34s %10.1f %8.3f   %s\n", cases[k].name, median(cases[k].ms), median(ratios[k]), cases[k].target);
    for (size_t k = 0; k < count; ++k)
        printf("bench: colour_open_4000x3000_%s ms=%.2f ratio=%.3f\n", cases[k].name, median(cases[k].ms),
               median(ratios[k]));
    FreeLibrary(reader);
    return 0;
}
