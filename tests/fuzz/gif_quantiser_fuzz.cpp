// The GIF palette fit and mapping over any small frame: the palette holds
// 1 to 256 colours, each within the range of the frame's own channels, and
// every index names one of them; a frame of at most 256 colours whose cells
// differ comes back exactly.
#include "writer/encode/gif_quantiser.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int32_t width = 1 + data[0] % 200, height = 1 + data[1] % 200;
    const bool coarse = data[2] & 1;    // every level a multiple of 8: one colour per cell
    data += 3;
    size -= 3;
    FrameGeometry g = {};
    if (!frame_geometry_make(width, height, &g))
        abort();
    std::vector<uint8_t> rows(g.frame_bytes, 0xA5);
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width * 3; ++x) {
            const size_t k = static_cast<size_t>(y) * width * 3 + x;
            uint8_t v = size ? static_cast<uint8_t>(data[k % size] + k / size) : 0;
            if (coarse)
                v = static_cast<uint8_t>(v & 0x18);     // 4 levels a channel: 64 colours
            rows[static_cast<size_t>(y) * g.stride + x] = v;
            const int c = 2 - x % 3;
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    auto q = std::make_unique<GifQuantiser>();
    std::vector<int32_t> errors(gif_error_rows_bytes(width) / sizeof(int32_t));
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    GifPalette palette;
    gif_fit_palette(rows.data(), g, q.get(), &palette);
    if (palette.count < 1 || palette.count > GIF_MAX_COLOURS)
        abort();
    for (int i = 0; i < palette.count; ++i)
        for (int c = 0; c < 3; ++c)
            if (palette.rgb[i][c] < lo[c] || palette.rgb[i][c] > hi[c])
                abort();
    gif_map_frame(rows.data(), g, palette, q.get(), errors.data(), indices.data());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = indices[static_cast<size_t>(y) * width + x];
            if (index >= palette.count)
                abort();
            if (coarse) {
                const uint8_t* p = rows.data() + static_cast<size_t>(height - 1 - y) * g.stride + x * 3;
                if (palette.rgb[index][0] != p[2] || palette.rgb[index][1] != p[1] || palette.rgb[index][2] != p[0])
                    abort();
            }
        }
    return 0;
}
