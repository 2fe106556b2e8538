// Opens every file of a folder of damaged images through the reader: each
// must give null or a handle whose header, byte count and read agree, with
// the read landing in a buffer that ends at an inaccessible page, and
// nothing may be left held once the handles are closed.
//   corrupt_open READER.aui FOLDER [--verbose]
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "address_space.h"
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

// What the process holds that a leak of the reader would show in.
struct Held {
    int gdi = 0;
    AddressSpace space;
};

Held held_now()
{
    return {live_gdi_objects(), address_space()};
}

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
    std::vector<std::string> paths;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                paths.push_back(folder + "\\" + found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    if (paths.empty()) {
        fprintf(stderr, "corrupt_open: no files in %s\n", folder.c_str());
        return 1;
    }
    // Two passes: Wine's GDI+ keeps a few GDI objects from its first
    // decodes of a process for good, so what the reader holds must be flat
    // from the end of the first pass to the end of the second: GDI objects
    // and the views of its pixel mappings. Private memory is printed only:
    // Wine's GDI+ loses some 2 KB on each damaged TIFF, GIF or BMP it is
    // given (the reader of before loses as much), while the files of the
    // reader's own decoders leave it flat. (The reader's own heap is
    // counted call by call in the reader's fault tests.)
    int opened = 0, failures = 0;
    Held after[2];
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& path : paths) {
            if (verbose) {
                fprintf(stderr, "%s\n", path.c_str());
                fflush(stderr);
            }
            void* ih = table->func_open(path.c_str());
            if (!ih)
                continue;
            opened += pass == 0;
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
        }
        after[pass] = held_now();
    }
    const int files = static_cast<int>(paths.size());
    printf("corrupt_open: %d files, %d opened, %d refused, %d inconsistent; after each pass: gdi objects %d -> %d, "
           "mapped views %zu -> %zu bytes, private and other committed %zu -> %zu bytes\n",
           files, opened, files - opened, failures, after[0].gdi, after[1].gdi, after[0].space.mapped,
           after[1].space.mapped, after[0].space.committed - after[0].space.mapped,
           after[1].space.committed - after[1].space.mapped);
    if (after[1].gdi > after[0].gdi || after[1].space.mapped > after[0].space.mapped)
        ++failures;
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
