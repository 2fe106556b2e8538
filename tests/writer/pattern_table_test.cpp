// The frame-number patterns the writer accepts, against wsprintfA, the
// formatter it used to hand them to: every generated pattern numbers frames
// 0 and 1 of a real export through the shipped module with two different
// names, each wsprintfA's text for the pattern with its flags in the order
// wsprintfA reads them; the writer's own formatter gives wsprintfA's text
// for every index and at the edges of the number buffer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "frame_pattern_table.h"
#include "plugin_module.h"
#include "writer/naming/frame_name.h"

namespace {

// wsprintfA's text; it writes at most 1024 bytes.
std::string reference_text(const std::string& pattern, int32_t index)
{
    char text[1025];
    wsprintfA(text, pattern.c_str(), index);
    return text;
}

std::string blob_with(const std::string& pattern)
{
    std::string blob(256, '\0');
    memcpy(&blob[0], pattern.c_str(), pattern.size() + 1);
    return blob;
}

TEST(PatternTable, EveryGeneratedPatternNumbersTwoFramesAsWsprintfA)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = fresh_test_dir();
    const std::string output = dir + "\\c.bmp";
    const std::vector<FramePatternRow> rows = generated_frame_patterns();
    int wrong = 0;
    for (const FramePatternRow& row : rows) {
        std::string blob = blob_with(row.pattern);
        ASSERT_EQ(table->func_config_set(&blob[0], 256), 256) << row.pattern;
        ExportHost host;
        host.width = 1;
        host.height = 1;
        host.frames = 2;
        OUTPUT_INFO oi = host.info(output.c_str());
        ASSERT_EQ(table->func_output(&oi), 1) << row.pattern;

        const std::string first = "c" + reference_text(row.reference, 0) + ".bmp";
        const std::string second = "c" + reference_text(row.reference, 1) + ".bmp";
        ASSERT_NE(first, second) << row.pattern;
        std::vector<std::string> want = {first, second};
        std::sort(want.begin(), want.end());
        const std::vector<std::string> have = files_in(dir);
        if (have != want && ++wrong <= 20)
            ADD_FAILURE() << '"' << row.pattern << "\" (as \"" << row.reference << "\") named "
                          << ::testing::PrintToString(have) << ", want " << ::testing::PrintToString(want);
        for (const std::string& name : have)
            DeleteFileA((dir + "\\" + name).c_str());
    }
    EXPECT_EQ(wrong, 0) << "of " << rows.size() << " patterns";
    printf("%zu generated patterns, each a two-frame export\n", rows.size());
}

TEST(PatternTable, OwnFormatterGivesWsprintfAsTextForEveryIndex)
{
    const int32_t indexes[] = {0, 1, 9, 10, 255, 4095, 65535, 999999, 0x7FFFFFF, INT32_MAX};
    int wrong = 0;
    for (const FramePatternRow& row : generated_frame_patterns())
        for (int32_t index : indexes) {
            char number[NAME_BUFFER_BYTES];
            ASSERT_TRUE(format_frame_number(number, sizeof number, row.pattern.c_str(), row.pattern.size() + 1,
                                            index));
            if (number != reference_text(row.reference, index) && ++wrong <= 20)
                ADD_FAILURE() << '"' << row.pattern << "\" " << index << ": \"" << number << "\", wsprintfA \""
                              << reference_text(row.reference, index) << '"';
        }
    EXPECT_EQ(wrong, 0);
}

// At the edges of the number buffer the check's bound is wsprintfA's real
// length at the largest index: a pattern is taken exactly when that text
// and its NUL fit the 260 bytes.
TEST(PatternTable, BoundAtTheEdgesIsWsprintfAsLength)
{
    for (const std::string& pattern : edge_frame_patterns()) {
        const std::string reference = reference_text(pattern, INT32_MAX);
        const size_t bound = frame_pattern_longest_text(pattern.c_str(), pattern.size() + 1);
        EXPECT_EQ(bound, reference.size()) << pattern;
        EXPECT_EQ(frame_pattern_is_acceptable(pattern.c_str(), pattern.size() + 1),
                  reference.size() < NAME_BUFFER_BYTES) << pattern;
        char number[NAME_BUFFER_BYTES];
        if (format_frame_number(number, sizeof number, pattern.c_str(), pattern.size() + 1, INT32_MAX)) {
            EXPECT_EQ(number, reference) << pattern;
        }
    }
}

}  // namespace
