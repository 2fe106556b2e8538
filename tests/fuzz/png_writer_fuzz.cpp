// The PNG writer over random sizes, contents, padding, filters and filter
// passes: every file must decode exactly (own CRC check, libdeflate's
// decompressor, own unfiltering) to the frame without its padding.
#include "writer/png_encoder.cpp"

#include <stdlib.h>

#include <vector>

#include "tests/native/png_decode.h"

namespace {

struct Fixed {
    libdeflate_compressor* compressor = png_compressor_create();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and kept for the whole run, so one compressor serves every later
    // image.
    static Fixed fixed;
    if (size < 4)
        return 0;
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    const uint8_t filters[] = {FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_PAETH};
    const uint8_t filter = filters[data[2] & 3];
    const bool plain = data[2] & 4;
    const uint8_t pad = data[3];
    data += 4;
    size -= 4;
    // Rows are rounded up to four bytes: width 5 gives 15 bytes of pixels and a stride of 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // Padding is the pad byte in rows but zero in expected, so padding that leaked into the file
    // would show in the comparison.
    std::vector<uint8_t> rows(stride * height, pad), expected(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 3; ++i) {
            const size_t k = size_t(y) * width * 3 + i;
            // Each repeat of the input is XORed with its number, so three bytes of input give
            // data[0] ^ 1 as the fourth.
            const uint8_t v = size ? data[k % size] ^ uint8_t(k / size) : 0;
            rows[y * stride + i] = expected[y * stride + i] = v;
        }
    FrameGeometry geometry = {};
    frame_geometry_make(width, height, &geometry);
    std::vector<uint8_t> filtered(png_filtered_size(geometry)), out(png_file_bound(geometry));
    if (plain)
        filter_plain(filter, rows.data(), width, height, stride, filtered.data());
    else
        choose_filter_pass()(filter, rows.data(), width, height, stride, filtered.data());
    // png_encode is given the unfiltered rows, so it stands in only for PNG_FILTER with the chosen
    // pass. The other combinations wrap the bytes filtered above.
    const size_t n = filter == PNG_FILTER && !plain
        ? png_encode(fixed.compressor, rows.data(), geometry, filtered.data(), out.data(), out.size())
        : png_wrap(fixed.compressor, geometry, filtered.data(), filtered.size(), out.data(), out.size());
    if (n == 0)
        abort();
    png_test::Decoded d;
    if (!png_test::decode(out.data(), n, &d).empty() || d.width != uint32_t(width) || d.height != uint32_t(height) ||
        d.rows != expected)
        abort();
    return 0;
}
