// The BMP writer over random sizes: headers for any int32 size are either
// refused exactly when the frame exceeds INT32_MAX bytes, or parse back to
// the size; for small sizes the whole file (headers + the host's rows)
// parses back to the rows.
#include "writer/encode/bmp_encoder.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A reader of the file as a viewer would: checks every header field it
// relies on and hands back the pixel rows; false for anything else.
bool parse(const uint8_t* file, size_t size, int32_t* width, int32_t* height, const uint8_t** pixels,
           size_t* pixel_bytes)
{
    if (size < 54 || file[0] != 'B' || file[1] != 'M' || le32(file + 2) != size || le32(file + 6) != 0)
        return false;
    const uint32_t offset = le32(file + 10);
    if (offset != 54 || le32(file + 14) != 40 || le16(file + 26) != 1 || le16(file + 28) != 24 ||
        le32(file + 30) != 0 || le32(file + 38) != 3780 || le32(file + 42) != 3780 || le32(file + 46) != 0)
        return false;
    *width = int32_t(le32(file + 18));
    *height = int32_t(le32(file + 22));
    if (*width <= 0 || *height <= 0)
        return false;
    const uint64_t stride = (uint64_t(*width) * 3 + 3) & ~uint64_t(3);
    if (le32(file + 34) != stride * uint64_t(*height) || size - offset != stride * uint64_t(*height))
        return false;
    *pixels = file + offset;
    *pixel_bytes = size - offset;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    int32_t any_width, any_height;
    memcpy(&any_width, data, 4);
    memcpy(&any_height, data + 4, 4);
    uint8_t headers[54];
    const bool fits = any_width > 0 && any_height > 0 &&
        ((uint64_t(any_width) * 3 + 3) & ~uint64_t(3)) * uint64_t(any_height) <= INT32_MAX;
    FrameGeometry any = {};
    if (frame_geometry_make(any_width, any_height, &any) != fits)
        abort();
    if (fits) {
        bmp_headers(any, headers);
        if (int32_t(le32(headers + 18)) != any_width || int32_t(le32(headers + 22)) != any_height ||
            uint64_t(le32(headers + 2)) != 54 + uint64_t(le32(headers + 34)) || le32(headers + 34) != any.frame_bytes)
            abort();
    }

    // A small frame, written as the writer does: headers, then the rows as given.
    const int32_t width = 1 + data[8] % 64, height = 1 + data[9] % 64;
    data += 10;
    size -= 10;
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> file(54 + stride * height);
    for (size_t i = 0; i < stride * height; ++i)
        file[54 + i] = size ? data[i % size] ^ uint8_t(i / size) : 0;
    FrameGeometry geometry = {};
    if (!frame_geometry_make(width, height, &geometry) || geometry.stride != stride)
        abort();
    bmp_headers(geometry, file.data());
    int32_t w, h;
    const uint8_t* pixels;
    size_t bytes;
    if (!parse(file.data(), file.size(), &w, &h, &pixels, &bytes) || w != width || h != height)
        abort();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < width * 3; ++i) {
            const size_t k = size_t(y) * stride + i;
            if (pixels[k] != (size ? data[k % size] ^ uint8_t(k / size) : 0))
                abort();
        }
    return 0;
}
