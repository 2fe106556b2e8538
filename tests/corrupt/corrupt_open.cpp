// Opens every file of a folder of damaged images through the reader: each
// must give null or a handle whose header, byte count and read agree, with
// the read landing in a buffer that ends at an inaccessible page.
//   corrupt_open READER.aui FOLDER [--verbose]
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "gdi_objects.h"
#include "host/input_plugin.h"

namespace {

// A buffer of exactly `size` bytes followed by a no-access page, so a read
// past the count faults at once.
struct GuardedBuffer {
    uint8_t* base = nullptr;
    size_t reserved = 0;
    uint8_t* data = nullptr;

    explicit GuardedBuffer(size_t size)
    {
        const size_t page = 4096;
        const size_t body = (size + page - 1) / page * page;
        reserved = body + page;
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserved, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!base)
            return;
        DWORD old = 0;
        VirtualProtect(base + body, page, PAGE_NOACCESS, &old);
        data = base + body - size;
    }
    ~GuardedBuffer() { if (base) VirtualFree(base, 0, MEM_RELEASE); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: corrupt_open READER.aui FOLDER\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        fprintf(stderr, "corrupt_open: cannot load %s\n", argv[1]);
        return 1;
    }
    auto table = reinterpret_cast<GetInputPluginTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetInputPluginTable")))();

    const std::string folder = argv[2];
    // Names each file before it is opened, to find the one a crash came from.
    const bool verbose = argc > 3 && strcmp(argv[3], "--verbose") == 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "corrupt_open: no files in %s\n", folder.c_str());
        return 1;
    }
    // Wine's GDI+ keeps a few GDI objects from the first decode of a
    // process for good, so the count starts after the first clean open.
    int gdi_before = -1;
    int files = 0, opened = 0, failures = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        ++files;
        const std::string path = folder + "\\" + found.cFileName;
        if (verbose) {
            fprintf(stderr, "%s\n", path.c_str());
            fflush(stderr);
        }
        void* ih = table->func_open(path.c_str());
        if (!ih)
            continue;
        ++opened;
        INPUT_INFO info;
        memset(&info, 0xA5, sizeof info);
        table->func_info_get(ih, &info);
        const BITMAPINFOHEADER* h = info.format;
        bool sane = h && h->biSize == 40 && h->biWidth > 0 && h->biHeight > 0 && h->biPlanes == 1 &&
                    h->biBitCount > 8 && h->biCompression == BI_RGB &&
                    static_cast<int64_t>(h->biWidth) * h->biHeight < 67108864;
        if (sane) {
            const int64_t expected = static_cast<int64_t>(h->biBitCount) * h->biHeight * h->biWidth / 8;
            GuardedBuffer buffer(static_cast<size_t>(expected));
            const int count = buffer.data ? table->func_read_video(ih, 0, buffer.data) : -1;
            sane = count == expected;
        }
        if (!sane) {
            ++failures;
            fprintf(stderr, "corrupt_open: inconsistent handle for %s\n", path.c_str());
        }
        table->func_close(ih);
        if (gdi_before < 0)
            gdi_before = live_gdi_objects();
    } while (FindNextFileA(search, &found));
    FindClose(search);

    const int gdi_after = live_gdi_objects();
    if (gdi_before < 0)
        gdi_before = gdi_after;
    printf("corrupt_open: %d files, %d opened, %d refused, %d inconsistent, gdi objects %d -> %d\n",
           files, opened, files - opened, failures, gdi_before, gdi_after);
    FreeLibrary(module);
    if (gdi_after > gdi_before)
        failures++;
    return failures == 0 && files > 0 ? 0 : 1;
}
