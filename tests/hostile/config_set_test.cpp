// Hostile frame-number patterns handed in by the host's store are refused
// and leave the stored pattern exactly as it was.
#include <gtest/gtest.h>

#include <string.h>

#include "hostile_patterns.h"
#include "plugin_module.h"

namespace {

TEST(HostilePatterns, ConfigSetRefusesEveryOneAndKeepsTheBlob)
{
    PluginModule module(dist_file("Vantrel.auo"));
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);

    unsigned char good[256];
    for (int i = 0; i < 256; ++i)
        good[i] = static_cast<unsigned char>(0x30 + i % 40);
    memcpy(good, "-%06d", 6);
    ASSERT_EQ(table->func_config_set(good, 256), 256);

    const std::vector<std::string> patterns = hostile_frame_patterns();
    EXPECT_GE(patterns.size(), 50u);
    for (const std::string& pattern : patterns) {
        unsigned char blob[256] = {};
        ASSERT_LT(pattern.size(), sizeof blob);
        memcpy(blob, pattern.c_str(), pattern.size() + 1);
        EXPECT_EQ(table->func_config_set(blob, 256), 0) << '"' << pattern << '"';
        unsigned char now[256];
        ASSERT_EQ(table->func_config_get(now, 256), 256);
        EXPECT_EQ(memcmp(now, good, 256), 0) << '"' << pattern << '"';
    }

    // A blob with no NUL in its 256 bytes is never read as a string.
    unsigned char unterminated[256];
    memset(unterminated, '7', sizeof unterminated);
    EXPECT_EQ(table->func_config_set(unterminated, 256), 0);
    unsigned char now[256];
    table->func_config_get(now, 256);
    EXPECT_EQ(memcmp(now, good, 256), 0);
}

}  // namespace
