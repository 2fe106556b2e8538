// Files the shipped writer leaves on disk: the data kind each extension
// gives, and pictures of several widths for check_files.py to decode with
// Pillow and compare against the test pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "plugin_module.h"

namespace {

std::string files_dir(const char* leaf)
{
    const std::string dir = backslashed(std::string(TEST_OUTPUT_DIR) + "/writer-files/" + leaf);
    remove_tree(dir);
    make_dirs(dir);
    return dir;
}

struct ExtensionRow {
    const char* ext;
    std::vector<uint8_t> magic;
};

const std::vector<uint8_t> BMP = {0x42, 0x4D};
const std::vector<uint8_t> PNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<uint8_t> JPEG = {0xFF, 0xD8, 0xFF};

TEST(WriterFiles, ExtensionChoosesTheDataKind)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const ExtensionRow rows[] = {
        {".bmp", BMP}, {".BMP", BMP}, {".png", PNG}, {".PNG", PNG},
        {".jpg", JPEG}, {".JPG", JPEG}, {".jpeg", JPEG}, {".JPEG", JPEG},
        {".tif", JPEG}, {".tiff", JPEG}, {".TIF", JPEG},
        {".gif", BMP}, {".jpe", BMP}, {".jfif", BMP}, {".tga", BMP},
        {".jpg2", BMP}, {".pn", BMP}, {"", BMP},
    };
    // check_files.py decodes these as well, by row number: file names are
    // case-blind here, so ".bmp" and ".BMP" need bases of their own.
    const std::string dir = files_dir("kinds");
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const ExtensionRow& row = rows[i];
        const std::string base = "row" + std::to_string(i);
        const std::string output = dir + "\\" + base + row.ext;
        ExportHost host;
        host.frames = 2;
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << row.ext;
        for (const std::string& name : sequence_names(base, row.ext, 2)) {
            const std::vector<uint8_t> bytes = file_bytes(dir + "\\" + name);
            ASSERT_GT(bytes.size(), row.magic.size()) << name;
            EXPECT_TRUE(std::equal(row.magic.begin(), row.magic.end(), bytes.begin())) << name;
        }
    }
}

// Pixel pictures: w<W>x<H>_<frame>.<ext>, three frames each.
TEST(WriterFiles, PicturesForTheIndependentDecoder)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = files_dir("pixels");
    const int sizes[][2] = {{1, 7}, {5, 3}, {641, 37}, {64, 48}};
    for (const auto& size : sizes) {
        for (const char* ext : {".bmp", ".png", ".jpg"}) {
            const std::string base = "w" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
            ExportHost host;
            host.width = size[0];
            host.height = size[1];
            host.frames = 3;
            const std::string output = dir + "\\" + base + ext;
            OUTPUT_INFO oi = host.info(output.c_str());
            ASSERT_EQ(table->func_output(&oi), 1) << output;
            EXPECT_EQ(host.done, 3);
        }
    }
    EXPECT_EQ(files_in(dir).size(), 4u * 3u * 3u);
}

}  // namespace
