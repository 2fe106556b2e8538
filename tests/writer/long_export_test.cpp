// A long 1920x1080 TIFF export through the shipped module, as a user's
// export of a clip: every frame whole, and the process's committed memory
// flat after the first frame (the platform's TIFF encoder kept about one
// frame's size for every frame it wrote, and ran out of address space
// after some 317 frames). Each frame file goes once looked at, so the
// disk does not fill.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "address_space.h"
#include "export_host.h"
#include "plugin_module.h"
#include "process_objects.h"

namespace {

TEST(LongExport, TiffMemoryIsFlatAfterTheFirstFrame)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = fresh_dir(backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-long"));
    constexpr int FRAMES = 300;
    // Less than a frame of growth over the whole export: the old encoder
    // would have taken some 1.8 GB by its end.
    constexpr size_t NOISE = 4u * 1024 * 1024;

    ExportHost host;
    host.width = 1920;
    host.height = 1080;
    host.frames = FRAMES;
    std::vector<uint8_t> picture(test_pattern_stride(host.width) * host.height);
    test_pattern_fill(picture.data(), host.width, host.height, 3);
    host.fill = [&picture](int, uint8_t* rows) { memcpy(rows, picture.data(), picture.size()); };
    const std::vector<std::string> names = sequence_names("long", ".tif", FRAMES);
    std::vector<size_t> committed, sizes;
    auto look_and_remove = [&](int frame) {
        const std::string file = dir + "\\" + names[frame];
        sizes.push_back(file_bytes(file).size());
        DeleteFileA(file.c_str());
    };
    host.on_progress = [&](int frame) {
        if (frame == 0)
            return;
        look_and_remove(frame - 1);
        committed.push_back(address_space().committed);
    };
    const std::string output = dir + "\\long.tif";
    OUTPUT_INFO oi = host.info(output.c_str());
    ASSERT_EQ(table->func_output(&oi), 1);
    EXPECT_EQ(host.done, FRAMES);
    look_and_remove(FRAMES - 1);

    // Uncompressed: the pixels and the tags, the same for every frame.
    ASSERT_EQ(sizes.size(), static_cast<size_t>(FRAMES));
    EXPECT_GT(sizes[0], static_cast<size_t>(host.width) * host.height * 3);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), sizes[0]), FRAMES) << "every frame whole";
    ASSERT_EQ(committed.size(), static_cast<size_t>(FRAMES - 1));
    const size_t after_first = committed[0];
    const size_t most = *std::max_element(committed.begin(), committed.end());
    printf("committed after the first frame %zu, at most %zu (%+lld bytes over %d frames)\n", after_first, most,
           static_cast<long long>(most) - static_cast<long long>(after_first), FRAMES);
    EXPECT_LE(most, after_first + NOISE);
}

// The libraries start no thread and hold no kernel object: between frames
// and after the export the process has the threads and handles it had
// before, in every format (libwebp is built without its threads).
TEST(LongExport, NoThreadOrHandleOutlivesAFrame)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = fresh_dir(backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-objects"));
    for (const char* ext : {".bmp", ".png", ".jpg", ".tif", ".gif", ".webp"}) {
        SCOPED_TRACE(ext);
        ExportHost host;
        host.width = 640;
        host.height = 360;
        host.frames = 4;
        const ProcessObjects before = process_objects();
        ASSERT_GE(before.threads, 1);
        std::vector<ProcessObjects> between;
        host.on_progress = [&between](int) { between.push_back(process_objects()); };
        const std::string output = dir + "\\objects" + ext;
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1);
        between.push_back(process_objects());
        for (const ProcessObjects& o : between) {
            EXPECT_EQ(o.threads, before.threads);
            EXPECT_EQ(o.handles, before.handles);
        }
    }
}

}  // namespace
