// The way each PNG frame of an export takes (png_export.h): sequences
// where the test knows which way is smaller, checking where the probes
// fall, what they measured, the way every frame took, that every file is
// the chosen way's and none over 1.02x the smaller way's bytes, and that
// every file decodes exactly; and the own deflate alone where libdeflate's
// buffers cannot be had.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/frame_kinds.h"
#include "tests/native/png_decode.h"
#include "tests/support/cpu_features_hidden.h"
#include "writer/encode/png_export.h"

namespace {

// Large enough that a probe's strips, an eighth of the rows, stand for the
// whole frame about as closely as they do in real frames.
constexpr int W = 640, H = 360;

bool append(void* context, const uint8_t* data, size_t size)
{
    std::vector<uint8_t>* file = static_cast<std::vector<uint8_t>*>(context);
    file->insert(file->end(), data, data + size);
    return true;
}

// Blocks of this size are refused when a test says so.
size_t refused = 0;
void* test_alloc(size_t bytes)
{
    return refused && bytes == refused ? nullptr : malloc(bytes);
}

struct Frame {
    std::vector<uint8_t> rows;
    bool photo;
};

// Photo-like frames each of their own content (as a video's), and flat
// ones (cartoon).
Frame photo(uint32_t seed) { return {frame_of(Kind::photo, W, H, seed), true}; }
Frame flat(uint32_t seed) { return {frame_of(Kind::cartoon, W, H, seed), false}; }

struct Step {
    PngFrameReport report;
    std::vector<uint8_t> file;
};

std::vector<Step> run_export(const std::vector<Frame>& frames, CodePaths paths)
{
    const ForcedPaths forced(paths);
    std::vector<Step> steps;
    PngExport* e = png_export_open(geometry_of(W, H), PngMemory{test_alloc, free}, nullptr);
    EXPECT_NE(e, nullptr);
    if (!e)
        return steps;
    for (const Frame& frame : frames) {
        Step step;
        const uint8_t* file = nullptr;
        size_t size = 0;
        EXPECT_TRUE(png_export_frame(e, frame.rows.data(), &file, &size, nullptr));
        if (size != 0)
            step.file.assign(file, file + size);
        else
            EXPECT_TRUE(png_export_stream(e, frame.rows.data(), PngWriter{append, &step.file}));
        step.report = e->report;
        EXPECT_EQ(step.report.streamed, size == 0);
        steps.push_back(step);
    }
    png_export_close(e);
    return steps;
}

std::vector<uint8_t> forced_file(PngDeflate way, const std::vector<uint8_t>& rows)
{
    const FrameGeometry g = geometry_of(W, H);
    std::vector<uint8_t> filtered(png_filtered_size(g)), out(png_file_bound(g));
    libdeflate_compressor* c = png_compressor_create();
    const size_t n = png_encode_with(way, c, rows.data(), g, filtered.data(), out.data(),
                                     out.size());
    png_compressor_free(c);
    out.resize(n);
    return out;
}

size_t forced_size(PngDeflate way, const std::vector<uint8_t>& rows)
{
    return forced_file(way, rows).size();
}

std::vector<Frame> sequence(const char* pattern, int repeat)
{
    std::vector<Frame> frames;
    for (const char* p = pattern; *p; ++p)
        for (int i = 0; i < repeat; ++i) {
            const uint32_t seed = uint32_t(frames.size() + 1);
            frames.push_back(*p == 'p' ? photo(seed) : flat(seed));
        }
    return frames;
}

TEST(PngExport, TheWayOfEveryFrameFollowsTheProbes)
{
    const struct {
        const char* name;
        std::vector<Frame> frames;
        std::vector<int> probes;
    } cases[] = {
        {"photo", sequence("p", 65), {0, 30, 60}},
        {"flat", sequence("f", 35), {0, 30}},
        {"photo -> flat cut", sequence("pf", 12), {0, 12}},
        {"flat -> photo cut", sequence("fp", 12), {0, 12}},
        {"alternating", sequence("pfpfpfpf", 1), {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& t : cases)
        for (CodePaths kernels : {CodePaths::best, CodePaths::plain}) {
            SCOPED_TRACE(std::string(t.name) + (kernels == CodePaths::plain ? ", plain kernels" : ""));
            const std::vector<Step> steps = run_export(t.frames, kernels);
            ASSERT_EQ(steps.size(), t.frames.size());
            std::vector<int> probes;
            for (size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const Step& s = steps[i];
                if (s.report.probed)
                    probes.push_back(int(i));
                const Frame& frame = t.frames[i];
                // The test's own knowledge of which way suits the frame.
                const std::vector<uint8_t> own_file = forced_file(PngDeflate::own, frame.rows);
                const std::vector<uint8_t> library_file = forced_file(PngDeflate::library, frame.rows);
                const size_t own = own_file.size(), library = library_file.size();
                // With the plain kernels the own deflate is kept only where it is no larger.
                const size_t kept = kernels == CodePaths::plain ? 100 : 102;
                if (frame.photo)
                    ASSERT_LE(own * 100, library * kept) << "a photo-like frame the own deflate codes well";
                else
                    ASSERT_GT(own * 100, library * 102) << "a flat frame libdeflate codes better";
                EXPECT_EQ(s.report.way, frame.photo ? PngWay::own : PngWay::library);
                if (s.report.probed) {
                    // Measured on the strips, a fraction of either way's
                    // whole stream, and the same way round as the whole.
                    EXPECT_GT(s.report.own_bytes, 0u);
                    EXPECT_LT(s.report.own_bytes * 3, own);
                    EXPECT_LT(s.report.library_bytes * 3, library);
                    EXPECT_EQ(s.report.own_bytes * 100 <= s.report.library_bytes * kept, frame.photo);
                }
                // Every frame, a probe's too, is the file of the way chosen.
                EXPECT_EQ(s.file, frame.photo ? own_file : library_file);
                EXPECT_LE(s.file.size() * 100, std::min(own, library) * 102);
                png_test::Decoded d;
                ASSERT_EQ(png_test::decode(s.file.data(), s.file.size(), &d), "");
                ASSERT_EQ(d.rows, without_padding(frame.rows, W, H));
            }
            EXPECT_EQ(probes, t.probes);
        }
}

// A frame whose sample misjudges it: the own deflate's file is far larger,
// so the probe keeps libdeflate, and writes its file.
TEST(PngExport, AFrameTheSampleMisjudgesKeepsLibdeflate)
{
    const std::vector<uint8_t> rows = worse_than_sampled(W, H);
    const std::vector<Step> steps = run_export({{rows, false}, {rows, false}}, CodePaths::best);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_TRUE(steps[0].report.probed);
    EXPECT_GT(steps[0].report.own_bytes, steps[0].report.library_bytes);
    for (const Step& s : steps) {
        EXPECT_EQ(s.report.way, PngWay::library);
        EXPECT_EQ(s.file.size(), forced_size(PngDeflate::library, rows));
    }
}

// Where libdeflate's buffers are refused, every frame takes the own
// deflate, streamed, flat ones too, and decodes exactly.
TEST(PngExport, WithoutRoomForLibdeflateTheOwnDeflateTakesEveryFrame)
{
    refused = png_scanlines_size(geometry_of(W, H));
    const std::vector<Frame> frames = sequence("pf", 3);
    const std::vector<Step> steps = run_export(frames, CodePaths::best);
    refused = 0;
    ASSERT_EQ(steps.size(), frames.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_FALSE(steps[i].report.probed);
        EXPECT_EQ(steps[i].report.way, PngWay::own);
        EXPECT_TRUE(steps[i].report.streamed);
        EXPECT_EQ(steps[i].file.size(), forced_size(PngDeflate::own, frames[i].rows));
        png_test::Decoded d;
        ASSERT_EQ(png_test::decode(steps[i].file.data(), steps[i].file.size(), &d), "");
        EXPECT_EQ(d.rows, without_padding(frames[i].rows, W, H));
    }
}

}  // namespace
