// plughost import Kesmond.aui IMAGE [--bmp OUT.bmp]
// Opens IMAGE through the input plug-in as the host would, prints what the
// host sees, optionally writes the delivered pixels as a BMP file, and
// closes the handle. Exit 1 when the module or the open fails.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "commands.h"
#include "plugin_loader.h"
#include "host/input_plugin.h"

namespace {

// The delivered rows as they are, behind a file header and the plug-in's
// own BITMAPINFOHEADER: a bottom-up BMP any viewer opens.
bool write_bmp(const char* path, const BITMAPINFOHEADER& header, const std::vector<uint8_t>& pixels)
{
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    FILE* out = fopen(path, "wb");
    if (!out)
        return false;
    bool ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&header, sizeof header, 1, out) == 1 &&
              fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return fclose(out) == 0 && ok;
}

}  // namespace

int run_import(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: plughost import Kesmond.aui IMAGE [--bmp OUT.bmp]\n");
        return 2;
    }
    const char* module_path = argv[0];
    const char* image = argv[1];
    const char* bmp = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--bmp") == 0 && i + 1 < argc) {
            bmp = argv[++i];
        } else {
            fprintf(stderr, "plughost import: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    HMODULE module = load_plugin_module(module_path);
    if (!module)
        return 1;
    INPUT_PLUGIN_TABLE* table = input_table_of(module);
    if (!table || !table->func_open || !table->func_close || !table->func_info_get || !table->func_read_video) {
        fprintf(stderr, "plughost import: %s has no input plug-in table\n", module_path);
        FreeLibrary(module);
        return 1;
    }

    void* ih = table->func_open(image);
    if (!ih) {
        fprintf(stderr, "plughost import: %s could not be opened\n", image);
        table->func_close(ih);  // the host hands back what it got; harmless for null
        FreeLibrary(module);
        return 1;
    }
    INPUT_INFO info = {};
    table->func_info_get(ih, &info);
    const BITMAPINFOHEADER* header = info.format;
    int status = 0;
    if (!header || header->biWidth <= 0 || header->biHeight <= 0) {
        fprintf(stderr, "plughost import: no usable video format for %s\n", image);
        status = 1;
    } else {
        const int64_t expected = static_cast<int64_t>(header->biBitCount) * header->biHeight * header->biWidth / 8;
        std::vector<uint8_t> pixels(static_cast<size_t>(expected));
        const int count = table->func_read_video(ih, 0, pixels.data());
        printf("frames %d\nrate %d/%d\nwidth %ld\nheight %ld\nbits %u\nbytes %d\n", info.frame_count, info.rate,
               info.scale, static_cast<long>(header->biWidth), static_cast<long>(header->biHeight),
               static_cast<unsigned>(header->biBitCount), count);
        if (count != expected) {
            fprintf(stderr, "plughost import: read %d bytes, header says %lld\n", count,
                    static_cast<long long>(expected));
            status = 1;
        } else if (bmp && !write_bmp(bmp, *header, pixels)) {
            fprintf(stderr, "plughost import: cannot write %s\n", bmp);
            status = 1;
        }
    }
    table->func_close(ih);
    FreeLibrary(module);
    return status;
}
