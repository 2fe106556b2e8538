// The PNG writer over random sizes, contents and row padding, both ways
// (its own deflate, libdeflate) with both kernel sets, and an export's
// choice: each file must inflate with zlib to exactly the scanlines
// libdeflate's inflate gives and decode (own CRC check, libdeflate's
// inflate, own unfiltering) to exactly the frame; the SIMD kernels must
// write the same bytes as the plain ones; an export of the frame twice
// writes the smaller way at its probe, then the way the probe kept.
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
#include "tests/support/cpu_features_hidden.h"
#include "writer/encode/png_export.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t HEADER = 4;

struct Fixed {
    libdeflate_compressor* compressor = png_compressor_create();
};

// scanlines: what the file must hold, or empty where any filters may
// (then zlib's inflate must agree with libdeflate's).
bool round_trips(const uint8_t* file, size_t size, const std::vector<uint8_t>& rows, int width, int height,
                 std::vector<uint8_t> scanlines)
{
    png_test::Decoded d;
    if (!png_test::decode(file, size, &d).empty() || d.width != uint32_t(width) || d.height != uint32_t(height) ||
        d.rows != without_padding(rows, width, height))
        return false;
    if (scanlines.empty())
        scanlines = d.scanlines;
    else if (scanlines != d.scanlines)
        return false;
    std::vector<uint8_t> got(scanlines.size() + 1);
    uLongf got_size = got.size();
    return uncompress(got.data(), &got_size, d.zlib.data(), d.zlib.size()) == Z_OK &&
           got_size == scanlines.size() && memcmp(got.data(), scanlines.data(), got_size) == 0;
}

bool append(void* context, const uint8_t* data, size_t size)
{
    std::vector<uint8_t>* file = static_cast<std::vector<uint8_t>*>(context);
    file->insert(file->end(), data, data + size);
    return true;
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
        for (CodePaths paths : {CodePaths::best, CodePaths::plain}) {
            size_t got;
            {
                const ForcedPaths forced(paths);
                got = png_encode_with(way, fixed.compressor, rows.data(), geometry, filtered.data(), out.data(),
                                      out.size());
            }
            // Only the own deflate may not fit (rows far worse than the sample).
            if (got == 0 && way != PngDeflate::own)
                abort();
            const std::vector<uint8_t> file(out.begin(), out.begin() + got);
            std::vector<uint8_t>& best = files[static_cast<int>(way)];
            if (paths == CodePaths::best) {
                // libdeflate's way filters every row `up`; the own deflate chooses.
                const std::vector<uint8_t> want = way == PngDeflate::library ? scanlines : std::vector<uint8_t>();
                if (got != 0 && !round_trips(out.data(), got, rows, width, height, want))
                    abort();
                best = file;
            } else if (file != best) {
                abort();
            }
        }
    }
    // An export of the frame twice: the probe measures both ways on its
    // strips, and both frames are the file of the way it kept.
    PngExport* e = png_export_open(geometry, PngMemory{malloc, free}, nullptr);
    if (!e)
        abort();
    for (int frame = 0; frame < 2; ++frame) {
        const uint8_t* whole = nullptr;
        size_t whole_size = 0;
        std::vector<uint8_t> file;
        if (!png_export_frame(e, rows.data(), &whole, &whole_size, nullptr))
            abort();
        if (whole_size != 0)
            file.assign(whole, whole + whole_size);
        else if (!png_export_stream(e, rows.data(), PngWriter{append, &file}))
            abort();
        // The own file may be missing from files[0] where it would not fit out.
        const bool own_fits = !files[0].empty();
        const std::vector<uint8_t>& kept = e->way == PngWay::own ? files[0] : files[1];
        if ((own_fits || e->way == PngWay::library) && file != kept)
            abort();
        if (frame == 0 && (!e->report.probed || e->report.own_bytes == 0 || e->report.library_bytes == 0))
            abort();
        if (!round_trips(file.data(), file.size(), rows, width, height, {}))
            abort();
    }
    png_export_close(e);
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
