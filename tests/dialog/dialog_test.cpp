// The real settings dialog, opened through the plug-in's table with an owner
// window as the host does, and played from inside its modal loop.
#include "config_dialog_fixture.h"

namespace {

// The template style, the slider set-up and the stored defaults are all checked on one untouched
// dialog; the slider's range, page size and ticks belong to the control, so they are asked of it
// by message.
TEST_F(ConfigDialog, OpensWithTheDefaultsAtTheOwnersCorner)
{
    run_to_end({[&](HWND d) {
        EXPECT_EQ(item_text(d, FORMAT_BOX), "_%04d");
        EXPECT_EQ(slider(d, TBM_GETPOS), 75);
        EXPECT_EQ(slider(d, TBM_GETRANGEMIN), 0);
        EXPECT_EQ(slider(d, TBM_GETRANGEMAX), 100);
        EXPECT_EQ(slider(d, TBM_GETPAGESIZE), 10);
        // The count includes both ends of the range: 0, 10, 20 and so on up to 100 makes 11.
        EXPECT_EQ(slider(d, TBM_GETNUMTICS), 11) << "a tick every 10 positions";
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=75");

        // Not centred: the dialog's client area starts at the owner's.
        POINT owner_corner = {0, 0}, corner = {0, 0};
        // Mapping each window's own client origin (0, 0) to the screen leaves caption and border
        // widths out of the comparison.
        ClientToScreen(driver.owner(), &owner_corner);
        ClientToScreen(d, &corner);
        EXPECT_EQ(corner.x, owner_corner.x);
        EXPECT_EQ(corner.y, owner_corner.y);
        click(d, IDCANCEL);
    }});
}

TEST_F(ConfigDialog, JapaneseTextsArriveIntactInCodePage932)
{
    run_to_end({[&](HWND d) {
        wchar_t wide[128] = L"";
        char ansi[128] = "";
        GetWindowTextW(d, wide, 128);
        // The cast holds because wchar_t is 16 bits wide on Windows, the same as char16_t.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), EXPECTED_CAPTION);
        GetWindowTextA(d, ansi, sizeof ansi);
        // The A call converts the window's Unicode text to the process code page, so a caption
        // that survives as UTF-16 could still lose characters here.
        EXPECT_EQ(std::string(ansi), to_cp932(EXPECTED_CAPTION));

        // The controls in z-order are the template's, in tab order.
        HWND control = GetWindow(d, GW_CHILD);
        // GW_CHILD gives the first control and GW_HWNDNEXT the one after it, so the table's rows
        // must stay in the template's order.
        for (const ExpectedControl& want : EXPECTED_CONTROLS) {
            ASSERT_NE(control, nullptr);
            // 0xFFFF marks a control nobody addresses by id, so there is no id to compare.
            if (want.id != 0xFFFF) {
                EXPECT_EQ(GetDlgCtrlID(control), want.id);
            }
            if (want.id < 100) {    // buttons and the fixed texts
                GetWindowTextW(control, wide, 128);
                EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), want.text);
                GetWindowTextA(control, ansi, sizeof ansi);
                EXPECT_EQ(std::string(ansi), to_cp932(want.text));
            }
            control = GetWindow(control, GW_HWNDNEXT);
        }
        click(d, IDCANCEL);
    }});
}

TEST_F(ConfigDialog, PageKeysMoveTheSliderByTenWithinItsRangeAndRelabel)
{
    struct Press { WPARAM key; int position; };
    // Each position follows from the one before, starting at the default 75, so the rows cannot be
    // reordered. 75 gives 85 and 95, then 105 is cut to 100 and a further Page Down stays there;
    // the way down likewise stops at 0, and the last press shows the slider leaves that end again.
    static const Press presses[] = {
        {VK_NEXT, 85}, {VK_NEXT, 95}, {VK_NEXT, 100}, {VK_NEXT, 100},
        {VK_PRIOR, 90}, {VK_PRIOR, 80}, {VK_PRIOR, 70}, {VK_PRIOR, 60}, {VK_PRIOR, 50},
        {VK_PRIOR, 40}, {VK_PRIOR, 30}, {VK_PRIOR, 20}, {VK_PRIOR, 10}, {VK_PRIOR, 0},
        {VK_PRIOR, 0}, {VK_NEXT, 10},
    };
    run_to_end({[&](HWND d) {
        for (const Press& press : presses) {
            SCOPED_TRACE(press.key == VK_NEXT ? "Page Down" : "Page Up");
            // The key goes straight to the slider, so the test does not depend on which control
            // has the focus. The label can only follow if the dialog handles the scroll message
            // the slider then sends to its parent.
            slider(d, WM_KEYDOWN, press.key, 0);
            slider(d, WM_KEYUP, press.key, 0);
            EXPECT_EQ(slider(d, TBM_GETPOS), press.position);
            EXPECT_EQ(item_text(d, QUALITY_LABEL), quality_label(press.position));
        }
        click(d, IDCANCEL);
    }});
    // The last press left the slider at 10, and Cancel does not take that back.
    expect_shown("_%04d", 10);
}

TEST_F(ConfigDialog, QualityMovedThenCancelKeepsTheQualityAndThePattern)
{
    // An unchanged blob beside a new quality of 40 shows the two settings are kept apart: the
    // quality takes effect as the slider moves, while the pattern waits for OK.
    const Blob before = blob();
    run_to_end({[&](HWND d) {
        drag_slider_to(d, 40);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=40");
        click(d, IDCANCEL);
    }});
    EXPECT_EQ(blob(), before);
    expect_shown("_%04d", 40);
}

TEST_F(ConfigDialog, QualityIsClampedIntoItsRangeAndTakenOnlyFromTheSlider)
{
    run_to_end({[&](HWND d) {
        // A slider whose range was widened behind the dialog's back.
        slider(d, TBM_SETRANGEMIN, FALSE, -50);
        // With its normal range the slider itself would stop at 100 and 0. At -50 to 200 it
        // accepts 150 and -20, so the limits seen in the label must come from the dialog's own
        // code.
        slider(d, TBM_SETRANGEMAX, TRUE, 200);
        drag_slider_to(d, 150);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=100");
        drag_slider_to(d, -20);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=0");

        // A scroll message from anything but the slider moves nothing.
        slider(d, TBM_SETPOS, TRUE, 30);
        // TBM_SETPOS moves the thumb without telling the parent, and the message sent here has a
        // null window handle where the slider's would be. The dialog has to ignore it even though
        // it carries the plausible position 30.
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), 0);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=0");
        click(d, IDCANCEL);
    }});
    // The slider stood at 30 when Cancel was clicked, yet the quality is still the 0 of the last
    // real scroll: closing the dialog does not read the slider again.
    expect_shown("_%04d", 0);
}

TEST_F(ConfigDialog, EditThenCancelLeavesThePattern)
{
    // The whole blob is compared afterwards, so a change behind the pattern's terminating NUL
    // would fail the test too.
    const Blob before = set_blob_with_tail("_take%02d");
    run_to_end({[&](HWND d) {
        SetDlgItemTextA(d, FORMAT_BOX, "-%03d");
        click(d, IDCANCEL);
    }});
    EXPECT_EQ(blob(), before);
    expect_shown("_take%02d", 75);
}

TEST_F(ConfigDialog, OkStoresAnAcceptablePatternAndKeepsTheBytesAfterItsNul)
{
    struct Case { const char* typed; const char* stored; };
    // An accepted pattern has at most one integer conversion. In the last row each %% prints a
    // plain percent sign, which leaves %#x as the only conversion.
    const Case cases[] = {
        {"-%03d", "-%03d"},
        {"", ""},                           // no number at all: taken
        {"_\x98\x41\x94\xD4%03d", "_\x98\x41\x94\xD4%03d"},   // "_連番%03d" in Shift-JIS
        {"%%_%#x", "%%_%#x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Blob want = set_blob_with_tail("_previous%06d");
        // The earlier pattern is longer on purpose of the check: "-%03d" and its NUL cover 6
        // bytes, so "ous%06d" from "_previous%06d" must still stand behind them. The empty pattern
        // changes the first byte alone.
        memcpy(want.data(), c.stored, strlen(c.stored) + 1);
        run_to_end({[&](HWND d) {
            SetDlgItemTextA(d, FORMAT_BOX, c.typed);
            click(d, IDOK);
        }});
        EXPECT_EQ(blob(), want);
        expect_shown(c.stored, 75);
    }
}

TEST_F(ConfigDialog, OkRefusesAnUnacceptablePatternAndLetsTheUserCorrectIt)
{
    static const char* const refused[] = {
        "%s",           // would read a string argument
        "%d_%d",        // a second conversion
        "%n",
        "%lld",
        "%300d",        // longer than any name part
    };
    for (const char* pattern : refused) {
        SCOPED_TRACE(pattern);
        const Blob before = set_blob_with_tail("_kept%04d");
        // The second step runs from the modal loop after OK has been handled, and so can only be
        // reached if the refusal left the dialog open.
        run_to_end({
            [&](HWND d) {
                SetDlgItemTextA(d, FORMAT_BOX, pattern);
                click(d, IDOK);
            },
            [&](HWND d) {
                HWND box = GetDlgItem(d, FORMAT_BOX);
                EXPECT_TRUE(IsWindowVisible(d)) << "the dialog closed";
                EXPECT_EQ(blob(), before);
                // The starting values 1 and 0 fail both checks below if EM_GETSEL writes nothing.
                // For "%s" the full selection is 0 to 2.
                DWORD first = 1, last = 0;
                SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&first),
                             reinterpret_cast<LPARAM>(&last));
                EXPECT_EQ(first, 0u);
                EXPECT_EQ(last, strlen(pattern)) << "the whole text is selected";
                EXPECT_EQ(item_text(d, FORMAT_BOX), pattern) << "the text stays for correcting";
                SetDlgItemTextA(d, FORMAT_BOX, "-%03d");
                click(d, IDOK);
            },
        });
        Blob want = before;
        // Five characters and the NUL: the corrected pattern replaces those 6 bytes, and nothing
        // of the refused text may be found in the rest.
        memcpy(want.data(), "-%03d", 6);
        EXPECT_EQ(blob(), want);
    }
}

TEST_F(ConfigDialog, ReturnsTrueAndChangesNothingWhenTheDialogCannotBeShown)
{
    const Blob before = set_blob_with_tail("_x%d");
    // The test program's own module holds no template "CONFIG".
    EXPECT_EQ(table->func_config(driver.owner(), GetModuleHandleA(nullptr)), TRUE);
    // A dialog that was created but never shown would still be found among this thread's windows.
    EXPECT_EQ(DialogDriver::find_dialog(GetCurrentThreadId()), nullptr);
    EXPECT_EQ(blob(), before);
    expect_shown("_x%d", 75);
}

TEST_F(ConfigDialog, ReturnsTrueAndChangesNothingWithoutTheSliderClass)
{
    // Wine registers the class when the common controls load and does not
    // register it again on request, so here the dialog cannot be created.
    HMODULE comctl = GetModuleHandleA("comctl32.dll");
    ASSERT_NE(comctl, nullptr) << "the plug-in links the common controls";
    // Windows refuses to unregister a class while a window of it exists, so no dialog may be open
    // at this point. The template's style lacks DS_NOFAILCREATE, which is why one control that
    // cannot be created makes the whole dialog fail.
    ASSERT_TRUE(UnregisterClassA("msctls_trackbar32", comctl));
    const Blob before = set_blob_with_tail("_y%d");
    // The step is not expected to run; it closes the dialog if that should open after all, instead
    // of leaving the modal loop waiting.
    DialogRun run = driver.run({[&](HWND d) { click(d, IDCANCEL); }});
    EXPECT_EQ(run.result, TRUE);
    EXPECT_FALSE(run.opened);
    EXPECT_EQ(blob(), before);
}

}  // namespace

