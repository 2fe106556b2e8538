// The PNG writer's two deflates and its choice between them, through
// png_encode_with: every way (chosen, own, libdeflate) with both kernel
// sets, on the awkward sizes and contents, inflated exactly by zlib and by
// libdeflate; the own deflate's codes read back from its header.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/deflate_header.h"
#include "tests/native/frame_kinds.h"
#include "tests/native/png_decode.h"
#include "tests/support/cpu_features_hidden.h"
#include "writer/encode/png_encoder.h"

namespace {

struct Compressor {
    libdeflate_compressor* c = png_compressor_create();
    ~Compressor() { png_compressor_free(c); }
};

// Exact-size buffers, so the sanitizer catches a write past either.
std::vector<uint8_t> encode(libdeflate_compressor* c, PngDeflate deflate, CodePaths paths,
                            const std::vector<uint8_t>& rows, int width, int height, size_t capacity = 0)
{
    const ForcedPaths forced(paths);
    const FrameGeometry g = geometry_of(width, height);
    std::vector<uint8_t> filtered(png_filtered_size(g));
    std::vector<uint8_t> out(capacity ? capacity : png_file_bound(g));
    const size_t n = png_encode_with(deflate, c, rows.data(), g, filtered.data(), out.data(), out.size());
    out.resize(n);
    return out;
}

// The zlib stream in the file's IDAT chunks.
std::vector<uint8_t> idat_of(const std::vector<uint8_t>& file)
{
    png_test::Decoded d;
    png_test::decode(file.data(), file.size(), &d);
    return d.zlib;
}

// Empty when zlib's inflate and the independent PNG reader (libdeflate's
// inflate) both give back exactly the frame: the same scanlines, and
// libdeflate's way's all `up` (the top one none).
std::string round_trip(const std::vector<uint8_t>& file, const std::vector<uint8_t>& rows, int width, int height,
                       bool library = false)
{
    if (file.empty())
        return "no file";
    png_test::Decoded d;
    const std::string error = png_test::decode(file.data(), file.size(), &d);
    if (!error.empty())
        return error;
    if (d.rows != without_padding(rows, width, height))
        return "pixels differ";
    if (d.chunk_types.size() < 3 || d.chunk_types.front() != "IHDR" || d.chunk_types.back() != "IEND" ||
        std::count(d.chunk_types.begin(), d.chunk_types.end(), "IDAT") + 2 != long(d.chunk_types.size()))
        return "chunks are not IHDR, IDAT..., IEND";
    const std::vector<uint8_t> stream = idat_of(file);
    const std::vector<uint8_t> up = up_scanlines(rows, width, height);
    const std::vector<uint8_t>& want = library ? up : d.scanlines;
    std::vector<uint8_t> got(want.size() + 1);
    uLongf got_size = got.size();
    if (uncompress(got.data(), &got_size, stream.data(), stream.size()) != Z_OK)
        return "zlib's inflate refuses the stream";
    got.resize(got_size);
    return got == want ? "" : "zlib's inflate gives other scanlines";
}

struct Size {
    int width, height;
};
const Size SIZES[] = {{1, 1}, {1, 37}, {37, 1}, {2, 5}, {3, 40}, {5, 3}, {641, 9}, {1919, 34}, {3840, 3}};

// The SIMD kernels against the plain ones where they differ most: rows
// shorter than a vector, tails of every length.
TEST(PngDeflate, SimdKernelsEqualThePlainOnes)
{
    ASSERT_TRUE(__builtin_cpu_supports("ssse3")) << "this machine would test the plain kernels twice";
    ASSERT_TRUE(deflate_kernels_simd());
    {
        const ForcedPaths forced(CodePaths::plain);
        ASSERT_FALSE(deflate_kernels_simd());
    }
    for (int w : {1, 2, 3, 4, 5, 6, 7, 16, 17, 21, 641, 1919})
        for (int h : {1, 2, 5, 40}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const auto rows = frame_of(w % 2 ? Kind::photo : Kind::screen, w, h, w * h);
            const FrameGeometry g = geometry_of(w, h);
            std::vector<uint8_t> best(png_scanlines_size(g)), plain(best.size());
            deflate_scanlines(rows.data(), g, best.data());
            {
                const ForcedPaths forced(CodePaths::plain);
                deflate_scanlines(rows.data(), g, plain.data());
            }
            EXPECT_EQ(best, up_scanlines(rows, w, h));
            EXPECT_EQ(plain, best);
            DeflateSample a, b;
            deflate_sample(rows.data(), g, best.data(), &a);
            {
                const ForcedPaths forced(CodePaths::plain);
                deflate_sample(rows.data(), g, plain.data(), &b);
            }
            EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
        }
}

TEST(PngDeflate, EveryWayAndKernelRoundTripsExactly)
{
    Compressor c;
    for (const Size& size : SIZES)
        for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
            const Kind kind = static_cast<Kind>(k);
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            const auto rows = frame_of(kind, size.width, size.height, size.width + size.height);
            std::vector<uint8_t> files[2][2];
            for (PngDeflate way : {PngDeflate::own, PngDeflate::library})
                for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
                    auto& file = files[static_cast<int>(way)][static_cast<int>(kernels)];
                    file = encode(c.c, way, kernels, rows, size.width, size.height);
                    ASSERT_EQ(round_trip(file, rows, size.width, size.height, way == PngDeflate::library), "")
                        << "way " << int(way) << " kernels " << int(kernels);
                }
            // The kernels differ in speed only.
            for (int way = 0; way < 2; ++way)
                EXPECT_EQ(files[way][0], files[way][1]) << "way " << way;
        }
}

// The code lengths of an optimal code without a length limit (plain
// Huffman: merge the two lightest), for comparison.
unsigned unlimited_depth(const std::vector<uint32_t>& counts)
{
    struct Node {
        uint64_t weight;
        unsigned depth;
        bool operator>(const Node& o) const { return weight > o.weight; }
    };
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    for (uint32_t c : counts)
        if (c)
            q.push({c, 0});
    while (q.size() > 1) {
        const Node a = q.top();
        q.pop();
        const Node b = q.top();
        q.pop();
        q.push({a.weight + b.weight, std::max(a.depth, b.depth) + 1});
    }
    return q.top().depth;
}

void expect_own_header(const std::vector<uint8_t>& file, unsigned* longest)
{
    deflate_test::Header h;
    ASSERT_EQ(deflate_test::read_header(idat_of(file).data(), idat_of(file).size(), &h), "");
    EXPECT_TRUE(h.final_block) << "one block";
    ASSERT_EQ(h.type, 2u) << "dynamic codes";
    EXPECT_TRUE(h.literal_lengths.size() == 257 || h.literal_lengths.size() == 286) << h.literal_lengths.size();
    // Every literal and the end of block have a code, and the code is complete.
    for (size_t s = 0; s <= 256; ++s)
        EXPECT_NE(h.literal_lengths[s], 0) << "symbol " << s;
    EXPECT_EQ(deflate_test::kraft(h.literal_lengths), 32768u);
    EXPECT_EQ(h.distance_lengths, (std::vector<uint8_t>{1, 0, 1}));
    *longest = *std::max_element(h.literal_lengths.begin(), h.literal_lengths.end());
    EXPECT_LE(*longest, 15u);
}

TEST(PngDeflate, OwnCodesCoverEverySymbolAndAreComplete)
{
    Compressor c;
    for (int k = 0; k < static_cast<int>(Kind::count); ++k)
        for (const Size& size : {Size{200, 31}, Size{641, 64}}) {
            const Kind kind = static_cast<Kind>(k);
            SCOPED_TRACE(kind_name(kind));
            const auto rows = frame_of(kind, size.width, size.height, 3);
            const auto file = encode(c.c, PngDeflate::own, CodePaths::best, rows, size.width, size.height);
            ASSERT_EQ(round_trip(file, rows, size.width, size.height), "");
            unsigned longest = 0;
            expect_own_header(file, &longest);
        }
}

TEST(PngDeflate, AHistogramThatNeedsLongerCodesIsLimitedTo15Bits)
{
    Compressor c;
    const int w = 400, h = 31;   // every row sampled
    const auto rows = frame_of(Kind::skewed, w, h, 11);
    const FrameGeometry g = geometry_of(w, h);
    std::vector<uint8_t> line(png_filtered_size(g));
    DeflateSample sample;
    deflate_sample(rows.data(), g, line.data(), &sample);
    ASSERT_EQ(sample.run_bytes, 0u) << "no runs, so the code has literals and the end of block";
    std::vector<uint32_t> smoothed(257, 1);
    for (size_t band = 0; band < sample.bands; ++band)
        for (size_t s = 0; s < smoothed.size(); ++s)
            smoothed[s] += sample.counts[band][s];
    ASSERT_GT(unlimited_depth(smoothed), 15u) << "the frame must need the limit";
    for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
        const auto file = encode(c.c, PngDeflate::own, kernels, rows, w, h);
        ASSERT_EQ(round_trip(file, rows, w, h), "");
        unsigned longest = 0;
        expect_own_header(file, &longest);
        EXPECT_EQ(longest, 15u);
    }
}

// Rows outside the sample that code far worse than the sample: the own
// deflate's stream is larger than the scanlines, and still exact; a whole
// file in memory that would not fit fails, never writing past out.
TEST(PngDeflate, RowsWorseThanTheSampleStillRoundTripAndOverflowFailsCleanly)
{
    Compressor c;
    const auto rows = worse_than_sampled(300, 64);
    for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
        const auto own = encode(c.c, PngDeflate::own, kernels, rows, 300, 64);
        EXPECT_EQ(round_trip(own, rows, 300, 64), "");
        EXPECT_GT(own.size(), encode(c.c, PngDeflate::library, kernels, rows, 300, 64).size());
    }
    // Any capacity short of what the file needs fails; none writes past it.
    const auto photo = frame_of(Kind::photo, 97, 13, 4);
    const size_t whole = encode(c.c, PngDeflate::own, CodePaths::best, photo, 97, 13).size();
    ASSERT_GT(whole, 0u);
    for (size_t capacity : {size_t(1), size_t(57), size_t(600), whole / 2, whole - 1})
        for (CodePaths kernels : {CodePaths::best, CodePaths::plain})
            EXPECT_TRUE(encode(c.c, PngDeflate::own, kernels, photo, 97, 13, capacity).empty()) << capacity;
}

// The Adler-32 carried across blocks and pieces: frames of over 64 rows
// (several bands) whose bands differ (nearly flat, residuals of 0..7,
// over noise, so the bands get blocks of their own), one of them wide
// enough for several IDAT pieces, inflated by zlib, which checks the
// Adler-32.
TEST(PngDeflate, AdlerAcrossBlocksAndPieces)
{
    Compressor c;
    const struct {
        int width, height;
    } sizes[] = {{200, 200}, {1500, 300}};
    for (const auto& size : sizes) {
        const int w = size.width, h = size.height;
        const size_t n = size_t(w) * 3;
        std::vector<uint8_t> picture(n * h);
        FrameRandom random = {17};
        for (int y = 0; y < h; ++y)
            for (size_t i = 0; i < n; ++i)
                picture[y * n + i] = (y / 64) % 2 || y == 0 ? uint8_t(random.next() >> 24)
                                                            : uint8_t(picture[(y - 1) * n + i] + (random.next() >> 29));
        const auto rows = host_rows_of(picture, w, h);
        for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
            const auto file = encode(c.c, PngDeflate::own, kernels, rows, w, h);
            ASSERT_EQ(round_trip(file, rows, w, h), "") << w << "x" << h;
            const auto stream = idat_of(file);
            deflate_test::Header first;
            ASSERT_EQ(deflate_test::read_header(stream.data(), stream.size(), &first), "");
            EXPECT_FALSE(first.final_block) << "more than one block";
            png_test::Decoded d;
            png_test::decode(file.data(), file.size(), &d);
            if (w == 1500) {
                EXPECT_GT(d.chunk_types.size(), 3u) << "more than one IDAT piece";
            }
        }
    }
}

} // namespace

namespace {

// Each row's filter is the one its estimate finds cheapest: pictures where
// one filter makes every residual but the first pixel's zero take it on
// every row below the top one, with both kernel sets; a photo-like frame
// takes several.
TEST(PngDeflate, EachRowTakesTheFilterItsEstimateFindsCheapest)
{
    Compressor c;
    const int w = 301, h = 40;
    const struct {
        const char* name;
        uint8_t filter;
        int (*value)(int x, int y, int channel);
    } cases[] = {
        {"vertical stripes", 2, [](int x, int, int ch) { return (x * 37 + ch * 11) % 251; }},
        {"rows of one value each", 1, [](int, int y, int ch) { return (y * 53 + ch * 7) % 256; }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> picture(size_t(w) * 3 * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    picture[(size_t(y) * w + x) * 3 + ch] = uint8_t(t.value(x, y, ch));
        const auto rows = host_rows_of(picture, w, h);
        for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
            const auto file = encode(c.c, PngDeflate::own, kernels, rows, w, h);
            ASSERT_EQ(round_trip(file, rows, w, h), "");
            png_test::Decoded d;
            ASSERT_EQ(png_test::decode(file.data(), file.size(), &d), "");
            for (int y = 1; y < h; ++y)
                ASSERT_EQ(d.filter_bytes[y], t.filter) << "row " << y;
        }
    }
    const auto photo = frame_of(Kind::photo, 640, 64, 3);
    const auto file = encode(c.c, PngDeflate::own, CodePaths::best, photo, 640, 64);
    png_test::Decoded d;
    ASSERT_EQ(png_test::decode(file.data(), file.size(), &d), "");
    const std::set<uint8_t> kinds(d.filter_bytes.begin(), d.filter_bytes.end());
    EXPECT_GE(kinds.size(), 3u);
}

// A probe's strips: their scanlines are the frame's own at those rows, in
// order, strips cut short by the frame's end included; the own deflate's
// bytes for all the rows as strips are its whole stream's, for fewer rows
// fewer, and both kernel sets count alike.
bool count_stream(void* context, uint8_t*, size_t size)
{
    *static_cast<uint64_t*>(context) += size;
    return true;
}

TEST(PngDeflate, StripsAreTheirRowsScanlinesAndCodeAsTheWholeStreamDoes)
{
    const struct {
        int width, height;
        RowStrips strips;
    } cases[] = {
        {64, 150, {16, 16, 128}},   // the second strip cut short at row 150
        {200, 300, {16, 16, 128}},
        {37, 40, {5, 3, 9}},
        {21, 9, {0, 9, 9}},         // every row
    };
    for (const auto& t : cases) {
        const int w = t.width, h = t.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto rows = frame_of(Kind::photo, w, h, 5);
        const FrameGeometry g = geometry_of(w, h);
        const size_t n = size_t(w) * 3 + 1;
        const std::vector<uint8_t> up = up_scanlines(rows, w, h);
        std::vector<uint8_t> want;
        for (int y = 0; y < h; ++y) {
            const size_t in_period = size_t(y) % t.strips.period;
            if (in_period >= t.strips.at && in_period < t.strips.at + t.strips.rows)
                want.insert(want.end(), up.begin() + y * n, up.begin() + (y + 1) * n);
        }
        std::vector<uint8_t> buffer(deflate_stream_buffer_size(g));
        uint64_t bytes[2] = {};
        for (CodePaths paths : {CodePaths::best, CodePaths::plain}) {
            const ForcedPaths forced(paths);
            std::vector<uint8_t> got(png_scanlines_size(g));
            got.resize(deflate_strip_scanlines(rows.data(), g, t.strips, got.data()));
            EXPECT_EQ(got, want);
            DeflateSample sample;
            deflate_sample(rows.data(), g, buffer.data(), &sample);
            uint64_t whole = 0;
            ASSERT_TRUE(deflate_stream(rows.data(), g, sample, buffer.data(), DeflateSink{count_stream, &whole}));
            const RowStrips all = {0, size_t(h), size_t(h)};
            EXPECT_EQ(deflate_strips_bytes(rows.data(), g, sample, buffer.data(), all), whole);
            uint64_t& strips_bytes = bytes[paths == CodePaths::plain];
            strips_bytes = deflate_strips_bytes(rows.data(), g, sample, buffer.data(), t.strips);
            if (want.size() < up.size())
                EXPECT_LT(strips_bytes, whole);
        }
        EXPECT_GT(bytes[0], 0u);
        EXPECT_EQ(bytes[0], bytes[1]);
    }
}

}  // namespace
