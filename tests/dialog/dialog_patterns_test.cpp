// The settings dialog's OK and the blob entry decide alike: every generated
// frame-number pattern, every pattern at the edges of the number buffer and
// every hostile one is taken by both or refused by both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_dialog_fixture.h"
#include "frame_pattern_table.h"
#include "hostile_patterns.h"

namespace {

TEST_F(ConfigDialog, OkAndTheBlobEntryTakeTheSamePatterns)
{
    std::vector<std::string> patterns = hostile_frame_patterns();
    for (const FramePatternRow& row : generated_frame_patterns())
        patterns.push_back(row.pattern);
    for (const std::string& pattern : edge_frame_patterns())
        patterns.push_back(pattern);

    const char* sentinel = "_sentinel%d";
    int taken = 0;
    int checked = 0;
    // One step tries them all: OK on a taken pattern ends the dialog, but
    // the dialog lives until the step returns, and what OK took shows in
    // the blob.
    DialogRun run = driver.run({[&](HWND d) {
        for (const std::string& pattern : patterns) {
            SetDlgItemTextA(d, FORMAT_BOX, pattern.c_str());
            // A lead byte without its trail byte does not survive the box.
            if (item_text(d, FORMAT_BOX) != pattern)
                continue;
            set_blob_with_tail(sentinel);
            click(d, IDOK);
            const Blob after_ok = blob();
            const bool dialog_took = std::string(reinterpret_cast<const char*>(after_ok.data())) == pattern;
            EXPECT_TRUE(dialog_took || std::string(reinterpret_cast<const char*>(after_ok.data())) == sentinel)
                << '"' << pattern << "\": OK stored something else";

            Blob offered = {};
            memcpy(offered.data(), pattern.c_str(), pattern.size() + 1);
            const bool blob_took = table->func_config_set(offered.data(), 256) == 256;
            EXPECT_EQ(dialog_took, blob_took) << '"' << pattern << '"';
            taken += blob_took;
            ++checked;
        }
    }}, 120000);
    EXPECT_TRUE(run.opened);
    EXPECT_FALSE(run.watchdog_fired);
    EXPECT_EQ(run.result, TRUE);
    EXPECT_GT(checked, static_cast<int>(patterns.size()) - 10);
    printf("%d patterns through OK and the blob entry, %d taken by both\n", checked, taken);
}

}  // namespace
