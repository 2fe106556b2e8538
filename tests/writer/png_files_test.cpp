// PNG files for check_png_files.py to decode with Pillow and pngcheck,
// each beside its host rows: the awkward sizes and contents through the
// shipped writer; a photo-like and a flat frame in one export, whose files
// must be what the writer's own deflate and libdeflate make of them; and
// the encoder itself, built 32-bit as in the plug-in, every way with the
// SIMD and the plain kernels, checked here by an independent reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "plugin_module.h"
#include "tests/native/frame_kinds.h"
#include "tests/native/png_decode.h"
#include "tests/support/cpu_features_hidden.h"
#include "tests/support/cpu_features_probe.h"
#include "tests/support/file_bytes.h"
#include "writer/encode/png_encoder.h"

namespace {

std::string png_dir(const char* leaf)
{
    return fresh_dir(backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-files-png/" + leaf));
}

struct Size {
    int width, height;
};
// 1x1, 1xN, Nx1, the widths of every row padding, rows shorter than a
// vector, and frames over 32 KiB of scanlines, which the own deflate takes.
const Size SIZES[] = {{1, 1}, {1, 61}, {61, 1}, {2, 5}, {3, 40}, {5, 3}, {641, 60}, {1919, 34}, {3840, 3}, {320, 180}};

std::string picture_name(const char* kind, const Size& size)
{
    return std::string(kind) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// One export of the frames through the shipped writer's table, their
// rows beside the files.
void export_frames(OUTPUT_PLUGIN_TABLE* table, const std::string& dir, const std::string& name, int width,
                   int height, const std::vector<std::vector<uint8_t>>& frames)
{
    ExportHost host;
    host.width = width;
    host.height = height;
    host.frames = static_cast<int>(frames.size());
    host.keep_served = true;
    host.fill = [&frames](int frame, uint8_t* rows) { memcpy(rows, frames[frame].data(), frames[frame].size()); };
    const std::string output = dir + "\\" + name + ".png";
    OUTPUT_INFO oi = host.info(output.c_str());
    EXPECT_EQ(table->func_output(&oi), 1) << output;
    EXPECT_TRUE(write_served_rows(host, dir, name)) << name;
}

TEST(PngFiles, EveryContentAndSizeThroughTheWriter)
{
    PluginModule module(dist_file("Vantrel.auo"));
    ASSERT_NE(module.output_table(), nullptr);
    const std::string dir = png_dir("writer");
    for (const Size& size : SIZES)
        for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
            const Kind kind = static_cast<Kind>(k);
            export_frames(module.output_table(), dir, picture_name(kind_name(kind), size), size.width, size.height,
                          {frame_of(kind, size.width, size.height, size.width * 7 + size.height)});
        }
}

// The largest frame BMP takes (16384 x 8192, 384 MiB of host rows): a
// noise-like frame, which the own deflate streams, then a flat one, a cut
// whose probe tries libdeflate's two frames of buffers beside the host's
// frame. Every frame must be written; Pillow checks each against its rows,
// written here as they are served (the host keeps no copies).
TEST(PngFiles, TheLargestFrameBmpTakes)
{
    PluginModule module(dist_file("Vantrel.auo"));
    ASSERT_NE(module.output_table(), nullptr);
    const std::string dir = png_dir("large");
    const std::string name = "large_16384x8192";
    ExportHost host;
    host.width = 16384;
    host.height = 8192;
    host.frames = 2;
    bool rows_written = true;
    host.fill = [&](int frame, uint8_t* rows) {
        const size_t stride = host_stride(host.width);
        uint32_t state = 22;
        for (int y = 0; y < host.height; ++y) {
            uint8_t* row = rows + size_t(y) * stride;
            for (int i = 0; i < host.width * 3; ++i) {
                state = state * 1664525u + 1013904223u;
                row[i] = frame == 0 ? uint8_t(state >> 24) : uint8_t(i / 3 / 1024 * 16 + y / 1024 * 8);
            }
        }
        const std::string rows_file = dir + "\\" + name + "_" + (frame == 0 ? "0000" : "0001") + ".rows";
        FILE* out = fopen(rows_file.c_str(), "wb");
        const size_t size = stride * host.height;
        rows_written = rows_written && out && fwrite(rows, 1, size, out) == size;
        rows_written = out && fclose(out) == 0 && rows_written;
    };
    const std::string output = dir + "\\" + name + ".png";
    OUTPUT_INFO oi = host.info(output.c_str());
    EXPECT_EQ(module.output_table()->func_output(&oi), 1);
    EXPECT_EQ(host.done, 2);
    EXPECT_TRUE(rows_written);
}

std::vector<uint8_t> encoded(PngDeflate deflate, CodePaths paths, libdeflate_compressor* compressor,
                             const std::vector<uint8_t>& rows, int width, int height)
{
    const ForcedPaths forced(paths);
    const FrameGeometry geometry = geometry_of(width, height);
    std::vector<uint8_t> filtered(png_filtered_size(geometry)), out(png_file_bound(geometry));
    out.resize(png_encode_with(deflate, compressor, rows.data(), geometry, filtered.data(), out.data(),
                               out.size()));
    return out;
}

// The photo-like frame of the fixture (Pillow's) and a flat frame in one
// export, each a probe (the first frame, then a cut): each file is the
// smaller of what the own deflate and libdeflate make of it, the photo's
// the own deflate's, the flat frame's libdeflate's.
TEST(PngFiles, PhotoAndFlatFramesInOneExportTakeEachWay)
{
    const std::vector<uint8_t> bmp = file_bytes(std::string(TEST_OUTPUT_DIR) + "\\writer-files-photo.bmp");
    ASSERT_GT(bmp.size(), 54u) << "the fixture's photo-like frame";
    int32_t width = 0, height = 0;
    uint32_t offset = 0;
    memcpy(&width, &bmp[18], 4);
    memcpy(&height, &bmp[22], 4);
    memcpy(&offset, &bmp[10], 4);
    const std::vector<uint8_t> photo(bmp.begin() + offset, bmp.end());
    ASSERT_EQ(photo.size(), host_stride(width) * height);
    std::vector<uint8_t> flat(photo.size());
    for (size_t i = 0; i < flat.size(); ++i)
        flat[i] = static_cast<uint8_t>(i % 3 == 0 ? 30 : 170);
    for (int y = 0; y < height; ++y)
        memset(&flat[y * host_stride(width) + width * 3], 0, host_stride(width) - width * 3);

    const std::string dir = png_dir("choice");
    const std::string name = "choice_" + std::to_string(width) + "x" + std::to_string(height);
    PluginModule module(dist_file("Vantrel.auo"));
    ASSERT_NE(module.output_table(), nullptr);
    export_frames(module.output_table(), dir, name, width, height, {photo, flat});
    libdeflate_compressor* compressor = png_compressor_create();
    ASSERT_NE(compressor, nullptr);
    const auto photo_own = encoded(PngDeflate::own, CodePaths::best, compressor, photo, width, height);
    const auto photo_library = encoded(PngDeflate::library, CodePaths::best, compressor, photo, width, height);
    const auto flat_own = encoded(PngDeflate::own, CodePaths::best, compressor, flat, width, height);
    const auto flat_library = encoded(PngDeflate::library, CodePaths::best, compressor, flat, width, height);
    ASSERT_LT(photo_own.size(), photo_library.size());
    ASSERT_LT(flat_library.size(), flat_own.size());
    EXPECT_EQ(file_bytes(dir + "\\" + name + "_0000.png"), photo_own) << "the photo-like frame through the own deflate";
    EXPECT_EQ(file_bytes(dir + "\\" + name + "_0001.png"), flat_library) << "the flat frame through libdeflate";
    png_compressor_free(compressor);
}

// The encoder as the plug-in builds it (32-bit, this processor's SIMD or
// the plain kernels): every way round-trips through an independent reader
// and both kernel sets write the same bytes; the files go to Pillow too.
TEST(PngKernels, EveryWayWithBothKernelSets)
{
    ASSERT_TRUE(__builtin_cpu_supports("ssse3")) << "the SIMD kernels would not run here";
    ASSERT_TRUE(deflate_kernels_simd());
    const std::string dir = png_dir("kernels");
    libdeflate_compressor* compressor = png_compressor_create();
    ASSERT_NE(compressor, nullptr);
    const char* const ways[] = {"own", "library"};
    for (const Size& size : SIZES)
        for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
            const Kind kind = static_cast<Kind>(k);
            const auto rows = frame_of(kind, size.width, size.height, size.height);
            const std::string name = picture_name(kind_name(kind), size);
            SCOPED_TRACE(name);
            for (PngDeflate way : {PngDeflate::own, PngDeflate::library}) {
                const auto simd = encoded(way, CodePaths::best, compressor, rows, size.width, size.height);
                const auto plain = encoded(way, CodePaths::plain, compressor, rows, size.width, size.height);
                ASSERT_FALSE(simd.empty()) << ways[static_cast<int>(way)];
                EXPECT_EQ(simd, plain) << ways[static_cast<int>(way)];
                png_test::Decoded d;
                ASSERT_EQ(png_test::decode(simd.data(), simd.size(), &d), "") << ways[static_cast<int>(way)];
                EXPECT_EQ(d.rows, without_padding(rows, size.width, size.height)) << ways[static_cast<int>(way)];
                const std::string file = dir + "\\" + name + "-" + ways[static_cast<int>(way)];
                ASSERT_TRUE(write_file((file + "_0000.png").c_str(), simd));
                ASSERT_TRUE(write_file((file + "_0000.rows").c_str(), rows));
            }
        }
    png_compressor_free(compressor);
}

// The module's own plain kernels, as a processor without SSE2 and SSSE3
// runs them (the test-only module hides the features from its code): both
// ways over an export still give every frame's rows back; Pillow reads the
// files too.
TEST(PngKernels, TheModuleWithoutVectorInstructions)
{
    PluginModule module(PROBE_PATH);
    ASSERT_NE(module.output_table(), nullptr) << PROBE_PATH;
    const auto hide = reinterpret_cast<HideCpuFeaturesFn>(
        reinterpret_cast<void*>(GetProcAddress(module.handle(), "HideCpuFeatures")));
    ASSERT_NE(hide, nullptr);
    const std::string dir = png_dir("plain-module");
    const int width = 641, height = 60;
    const std::vector<std::vector<uint8_t>> frames = {
        frame_of(Kind::photo, width, height, 1), frame_of(Kind::photo, width, height, 2),
        frame_of(Kind::cartoon, width, height, 3), frame_of(Kind::photo, width, height, 4)};
    hide(EVERY_CPU_FEATURE);
    export_frames(module.output_table(), dir, "plain_641x60", width, height, frames);
    hide(0);
    const std::vector<std::string> names = sequence_names("plain_641x60", ".png", static_cast<int>(frames.size()));
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::vector<uint8_t> file = file_bytes(dir + "\\" + names[f]);
        png_test::Decoded d;
        ASSERT_EQ(png_test::decode(file.data(), file.size(), &d), "") << names[f];
        EXPECT_EQ(d.rows, without_padding(frames[f], width, height)) << names[f];
    }
}

}  // namespace
