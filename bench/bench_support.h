// What the measuring programs share: the clock, medians and targets, the
// host's frame layout, reading a frame from a BMP, whole-file writes, and
// the writer's old GDI+ path for one frame.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline double now_ms()
{
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// 0 for no figures (a run of no repetitions).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One target: the ratio, its bound and whether this run met it, printed
// for people and as one machine-readable line. A bound of 0 is a figure
// printed without a target.
struct Target {
    std::string name;
    double ratio;
    bool at_most;   // ratio <= bound, else ratio >= bound
    double bound;
    bool met;
    std::string figures;
};
inline std::vector<Target> targets;

inline void add_target(const std::string& name, double ratio, bool at_most, double bound, bool also,
                       const std::string& figures)
{
    const bool met = bound == 0 || (also && (at_most ? ratio <= bound : ratio >= bound));
    targets.push_back({name, ratio, at_most, bound, met, figures});
}

inline void print_targets()
{
    printf("\n%-44s %8s %9s  %s\n", "target", "ratio", "bound", "");
    for (const Target& t : targets) {
        if (t.bound == 0)
            printf("%-44s %8.3f %9s  %-6s %s\n", t.name.c_str(), t.ratio, "", "(info)", t.figures.c_str());
        else
            printf("%-44s %8.3f %3s %5.2f  %-6s %s\n", t.name.c_str(), t.ratio, t.at_most ? "<=" : ">=", t.bound,
                   t.met ? "met" : "MISSED", t.figures.c_str());
    }
    for (const Target& t : targets) {
        if (t.bound == 0)
            printf("bench: %s ratio=%.3f print-only %s\n", t.name.c_str(), t.ratio, t.figures.c_str());
        else
            printf("bench: %s ratio=%.3f target=%s%.2f %s %s\n", t.name.c_str(), t.ratio, t.at_most ? "<=" : ">=",
                   t.bound, t.met ? "met" : "missed", t.figures.c_str());
    }
}

inline std::string strf(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A host row of format 0, padding included.
inline size_t stride_of(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

inline uint32_t get32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A 24-bit bottom-up BMP's pixel data are format-0 rows as they stand.
inline bool load_bmp_frame(const std::string& path, int* width, int* height, std::vector<uint8_t>* rows)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t h[54];
    bool ok = fread(h, 1, sizeof h, f) == sizeof h && h[0] == 'B' && h[1] == 'M' && get32(h + 14) == 40 &&
              h[28] == 24 && get32(h + 30) == 0 && static_cast<int32_t>(get32(h + 22)) > 0;
    if (ok) {
        *width = static_cast<int>(get32(h + 18));
        *height = static_cast<int>(get32(h + 22));
        rows->resize(stride_of(*width) * static_cast<size_t>(*height));
        ok = fseek(f, static_cast<long>(get32(h + 10)), SEEK_SET) == 0 &&
             fread(rows->data(), 1, rows->size(), f) == rows->size();
    }
    fclose(f);
    return ok;
}

inline bool find_encoder(const wchar_t* mime, CLSID* clsid)
{
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    std::vector<uint8_t> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, codecs);
    for (UINT i = 0; i < count; ++i)
        if (wcscmp(codecs[i].MimeType, mime) == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

inline long long file_size(const std::wstring& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// One whole file: create (replacing the previous repetition's), one write, close.
inline bool write_whole_file(const wchar_t* name, const void* data, size_t size)
{
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    return CloseHandle(file) && ok;
}

// The writer's old GDI+ path for one frame of host rows: a 24-bit section,
// the copy, an image of it, the save (with the quality when given), free.
inline bool gdiplus_save_frame(const std::vector<uint8_t>& rows, int width, int height, const CLSID& encoder,
                               const wchar_t* file, const long* quality)
{
    using namespace Gdiplus;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    long value = quality ? *quality : 0;
    EncoderParameters params = {};
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &value;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section)
        return false;
    memcpy(bits, rows.data(), rows.size());
    GpBitmap* image = nullptr;
    bool saved = DllExports::GdipCreateBitmapFromHBITMAP(section, nullptr, &image) == Ok &&
                 DllExports::GdipSaveImageToFile(image, file, &encoder, quality ? &params : nullptr) == Ok;
    DeleteObject(section);
    if (image)
        DllExports::GdipDisposeImage(image);
    return saved;
}

}  // namespace bench
