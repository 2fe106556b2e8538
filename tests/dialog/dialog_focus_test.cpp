// The settings dialog where the keyboard focus matters: these need the
// dialog to stay the active window, so they run with nothing beside them.
#include "config_dialog_fixture.h"

namespace {

TEST_F(ConfigDialog, OpensWithTheFocusOnOk)
{
    run_to_end({[&](HWND d) {
        EXPECT_EQ(GetForegroundWindow(), d);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
        click(d, IDCANCEL);
    }});
}

TEST_F(ConfigDialog, RefusedPatternTakesTheFocusToTheBox)
{
    // The refusal must leave the dialog open: had OK closed it, the second step would never run
    // and run_to_end would count one step instead of two.
    run_to_end({
        [&](HWND d) {
            SetDlgItemTextA(d, FORMAT_BOX, "%s");
            // click only sends WM_COMMAND and moves no focus, so focus found on the box later was
            // put there by the dialog.
            SetFocus(GetDlgItem(d, IDOK));
            click(d, IDOK);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, FORMAT_BOX));
            click(d, IDCANCEL);
        },
    });
}

TEST_F(ConfigDialog, KeysWalkTheTabOrderAndReachTheSlider)
{
    run_to_end({
        [&](HWND d) {
            // SendInput feeds whichever window is in the foreground. Its keys are only queued, so
            // each result is checked one step later.
            SetForegroundWindow(d);
            EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));
            press(VK_TAB);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, IDCANCEL));
            press(VK_TAB);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, FORMAT_BOX));
            press(VK_TAB);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, QUALITY_SLIDER));
            press(VK_NEXT);
        },
        [&](HWND d) {
            EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=85");
            press(VK_TAB);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK)) << "the order wraps to OK";
            press(VK_ESCAPE);
        },
    });
    // The 85 read after Page Down must still show on reopening, though Escape rather than OK
    // closed the dialog.
    expect_shown("_%04d", 85);
}

}  // namespace
