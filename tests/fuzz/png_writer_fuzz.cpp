// The PNG writer over random sizes, contents and row padding, both ways
// (its own deflate, libdeflate) with both kernel sets, and its choice: each
// file must inflate with zlib to exactly the frame's scanlines and decode
// (own CRC check, libdeflate's inflate, own unfiltering) to exactly the
// frame; the SIMD kernels must write the same bytes as the plain ones,
// and the choice must be one of the two files.
// The mutator often rewrites a stretch of the input into a skewed
// histogram, which is where code lengths and their limit are tested.
//   input: width, height, flags, padding byte, then the content
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "tests/native/host_frame.h"
#include "tests/native/png_decode.h"
#include "writer/encode/png_encoder.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t HEADER = 4;

struct Fixed {
    libdeflate_compressor* compressor = png_compressor_create();
};

bool round_trips(const uint8_t* file, size_t size, const std::vector<uint8_t>& rows, int width, int height,
                 const std::vector<uint8_t>& scanlines)
{
    png_test::Decoded d;
    if (!png_test::decode(file, size, &d).empty() || d.width != uint32_t(width) || d.height != uint32_t(height) ||
        d.rows != without_padding(rows, width, height))
        return false;
    const uint8_t* idat = file + 33;
    std::vector<uint8_t> got(scanlines.size() + 1);
    uLongf got_size = got.size();
    return uncompress(got.data(), &got_size, idat + 8, png_test::be32(idat)) == Z_OK &&
           got_size == scanlines.size() && memcmp(got.data(), scanlines.data(), got_size) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixed fixed;
    if (size < HEADER)
        return 0;
    // Wide rows now and then; tall enough for several bands of rows.
    const int width = 1 + (data[0] & 0x80 ? (data[0] & 0x7F) * 3 : data[0] % 48);
    const int height = 1 + data[1] % 160;
    const uint8_t flags = data[2];
    const uint8_t pad = data[3];
    data += HEADER;
    size -= HEADER;
    // The content as pixels, or (flag 1) as the `up` residuals, so a
    // skewed input is a skewed histogram of what the deflates code.
    const size_t n = size_t(width) * 3, stride = host_stride(width);
    std::vector<uint8_t> picture(n * height);
    for (size_t k = 0; k < picture.size(); ++k) {
        const uint8_t v = size ? uint8_t(data[k % size] ^ uint8_t(k / size)) : 0;
        picture[k] = flags & 1 && k >= n ? uint8_t(picture[k - n] + v) : v;
    }
    std::vector<uint8_t> rows(stride * height, pad);
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < n; x += 3)
            for (int c = 0; c < 3; ++c)
                rows[size_t(height - 1 - y) * stride + x + c] = picture[y * n + x + 2 - c];
    const std::vector<uint8_t> scanlines = up_scanlines(rows, width, height);

    const FrameGeometry geometry = geometry_of(width, height);
    std::vector<uint8_t> filtered(png_filtered_size(geometry)), out(png_file_bound(geometry));
    std::vector<uint8_t> files[2];
    for (PngDeflate way : {PngDeflate::own, PngDeflate::library}) {
        for (DeflateKernels kernels : {DeflateKernels::best, DeflateKernels::plain}) {
            const size_t got = png_encode_with(way, kernels, fixed.compressor, rows.data(), geometry,
                                               filtered.data(), out.data(), out.size());
            // Only the own deflate may give up (rows far worse than the sample).
            if (got == 0 && way != PngDeflate::own)
                abort();
            const std::vector<uint8_t> file(out.begin(), out.begin() + got);
            std::vector<uint8_t>& best = files[static_cast<int>(way) - 1];
            if (kernels == DeflateKernels::best) {
                if (got != 0 && !round_trips(out.data(), got, rows, width, height, scanlines))
                    abort();
                best = file;
            } else if (file != best) {
                abort();
            }
        }
    }
    // The choice is one of the two, and never the one that failed.
    const size_t got = png_encode(fixed.compressor, rows.data(), geometry, filtered.data(), out.data(), out.size());
    const std::vector<uint8_t> chosen(out.begin(), out.begin() + got);
    if (chosen.empty() || (chosen != files[0] && chosen != files[1]))
        abort();
    return 0;
}

// Half the time, a stretch of the content becomes a few values with
// geometric weights (each half as likely as the one before).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, max_size);
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    if (size <= HEADER + 1 || (next() >> 31))
        return size;
    const size_t from = HEADER + next() % (size - HEADER);
    const size_t length = 1 + next() % (size - from);
    const uint8_t base = uint8_t(next() >> 24);
    const unsigned spread = 1 + (next() >> 29);
    for (size_t k = from; k < from + length; ++k) {
        const uint32_t r = next() >> 8;
        data[k] = uint8_t(base + spread * __builtin_ctz(r | 1u << 23));
    }
    return size;
}
