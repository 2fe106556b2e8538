// Every hostile frame-number pattern typed into the settings dialog and
// confirmed with OK: the dialog refuses each, stays open for correcting,
// and the stored settings keep every byte.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>

#include "config_dialog_fixture.h"
#include "hostile_patterns.h"

namespace {

TEST_F(ConfigDialog, OkRefusesEveryHostilePatternAndKeepsTheBlob)
{
    ASSERT_EQ(GetACP(), 932u);
    const std::vector<std::string> patterns = hostile_frame_patterns();
    const Blob before = set_blob_with_tail("_kept%04d");
    int confirmed = 0;
    std::vector<std::string> altered;
    std::vector<DialogStep> steps;
    for (const std::string& pattern : patterns)
        steps.push_back([&, pattern](HWND d) {
            SCOPED_TRACE('"' + pattern + '"');
            SetDlgItemTextA(d, FORMAT_BOX, pattern.c_str());
            // The box holds Unicode text: a lead byte of code page 932 with
            // no valid trail byte after it comes back as another character,
            // so such a pattern cannot reach OK as it was typed.
            if (item_text(d, FORMAT_BOX) != pattern) {
                altered.push_back(pattern);
                return;
            }
            click(d, IDOK);
            ++confirmed;
            EXPECT_TRUE(IsWindowVisible(d)) << "the dialog took it and closed";
            EXPECT_EQ(blob(), before);
        });
    steps.push_back([](HWND d) { click(d, IDCANCEL); });

    DialogRun run = driver.run(std::move(steps), 30000);
    EXPECT_TRUE(run.opened);
    EXPECT_FALSE(run.watchdog_fired);
    EXPECT_EQ(run.steps_run, static_cast<int>(patterns.size()) + 1) << "the dialog ended early";
    EXPECT_EQ(run.result, TRUE);
    EXPECT_EQ(blob(), before);

    for (const std::string& pattern : altered)
        EXPECT_TRUE(std::any_of(pattern.begin(), pattern.end(),
                                [](char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)); }))
            << '"' << pattern << "\" changed in the box without a lead byte";
    printf("hostile patterns confirmed with OK: %d of %zu (%zu altered by the box)\n", confirmed,
           patterns.size(), altered.size());
}

}  // namespace
