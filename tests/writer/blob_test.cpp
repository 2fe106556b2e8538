// The settings blob through the shipped table: its size, its default
// bytes, what the set entry takes and refuses, and that a taken pattern
// names the files of the next export.
#include <gtest/gtest.h>

#include <string.h>

#include "export_host.h"
#include "plugin_module.h"

namespace {

// Exercises the plug-in's 256-byte settings record through its get and set entries, then through
// the file names an export produces. The fixture loads the module and takes its table before each
// test. current() reads the whole record back, so a refused set must show no change and an
// accepted one a byte-for-byte copy.
class Blob : public ::testing::Test {
protected:
    PluginModule module{dist_file("Vantrel.auo")};
    OUTPUT_PLUGIN_TABLE* table = nullptr;

    void SetUp() override
    {
        table = module.output_table();
        ASSERT_NE(table, nullptr);
    }

    std::vector<uint8_t> current()
    {
        // Filled with 0xEE so that a byte the get entry leaves unwritten shows up in a comparison
        // instead of passing for a zero.
        std::vector<uint8_t> blob(256, 0xEE);
        EXPECT_EQ(table->func_config_get(blob.data(), 256), 256);
        return blob;
    }
};

TEST_F(Blob, SizeAndDefaultBytes)
{
    EXPECT_EQ(table->func_config_get(nullptr, 0), 256);
    std::vector<uint8_t> want(256, 0);
    memcpy(want.data(), "_%04d", 5);
    EXPECT_EQ(current(), want);
}

TEST_F(Blob, WrongSizesAreRefusedAndChangeNothing)
{
    const std::vector<uint8_t> before = current();
    // The pattern itself is acceptable, so only the size can cause a refusal; 300 bytes back the
    // largest size tried.
    unsigned char blob[300] = "-%03d";
    for (int size : {0, 1, 255, 257, 300, -256})
        EXPECT_EQ(table->func_config_set(blob, size), 0) << size;
    EXPECT_EQ(current(), before);
}

TEST_F(Blob, WholeRecordIsTakenIncludingBytesAfterTheNul)
{
    unsigned char blob[256];
    for (int i = 0; i < 256; ++i)
        blob[i] = static_cast<unsigned char>(255 - i);
    // Replaces the first three bytes, NUL included. The rest still runs from 252 at index 3 down
    // to 0 at index 255, so a copy that stopped at the NUL would differ.
    memcpy(blob, "%x", 3);
    ASSERT_EQ(table->func_config_set(blob, 256), 256);
    EXPECT_EQ(current(), std::vector<uint8_t>(blob, blob + 256));

    unsigned char empty[256] = {};
    empty[100] = 'z';
    ASSERT_EQ(table->func_config_set(empty, 256), 256);
    EXPECT_EQ(current(), std::vector<uint8_t>(empty, empty + 256));
}

TEST_F(Blob, UnterminatedOrUnacceptablePatternsAreRefused)
{
    // A known record, set first, lets the last comparison show that no refused pattern replaced
    // it.
    unsigned char good[256] = "_%05u";
    ASSERT_EQ(table->func_config_set(good, 256), 256);
    unsigned char unterminated[256];
    memset(unterminated, 'a', sizeof unterminated);
    EXPECT_EQ(table->func_config_set(unterminated, 256), 0);
    for (const char* pattern : {"%s", "%d%d", "%260d", "%I64d"}) {
        unsigned char blob[256] = {};
        strcpy(reinterpret_cast<char*>(blob), pattern);
        EXPECT_EQ(table->func_config_set(blob, 256), 0) << pattern;
    }
    EXPECT_EQ(current(), std::vector<uint8_t>(good, good + 256));
}

TEST_F(Blob, TakenPatternNamesTheFrames)
{
    struct Row {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"-%03d", {"clip-000.png", "clip-001.png", "clip-002.png"}},
        {"%%%x_", {"clip%0_.png", "clip%1_.png", "clip%2_.png"}},
        {"", {"clip.png"}},     // no conversion: every frame takes the same name
    };
    for (const Row& row : rows) {
        // The row's index becomes the directory suffix, so files from one pattern are not counted
        // for the next.
        const std::string dir = fresh_test_dir(std::string(".") + std::to_string(&row - rows));
        unsigned char blob[256] = {};
        strcpy(reinterpret_cast<char*>(blob), row.pattern);
        ASSERT_EQ(table->func_config_set(blob, 256), 256) << row.pattern;
        ExportHost host;
        const std::string output = dir + "\\clip.png";
        OUTPUT_INFO oi = host.info(output.c_str());
        EXPECT_EQ(table->func_output(&oi), 1) << row.pattern;
        // All three frames finish even for the empty pattern, where each save lands on the same
        // file.
        EXPECT_EQ(host.done, 3);
        EXPECT_EQ(files_in(dir), row.names) << row.pattern;
    }
}

}  // namespace
