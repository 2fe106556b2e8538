// The real settings dialog, opened through the plug-in's table with an owner
// window as the host does, and played from inside its modal loop.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <string.h>

#include <array>
#include <string>

#include "dialog_driver.h"
#include "expected_template.h"
#include "plugin_module.h"

namespace {

using Blob = std::array<unsigned char, 256>;

constexpr int FORMAT_BOX = 100;
constexpr int QUALITY_LABEL = 101;
constexpr int QUALITY_SLIDER = 102;

std::string quality_label(int quality)
{
    return "JPEG Quality=" + std::to_string(quality);
}

LRESULT slider(HWND dialog, UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
{
    return SendMessageA(GetDlgItem(dialog, QUALITY_SLIDER), message, wparam, lparam);
}

// Moves the thumb and notifies the dialog as the slider does at the end of
// a drag (TBM_SETPOS alone notifies nobody).
void drag_slider_to(HWND dialog, int position)
{
    slider(dialog, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, QUALITY_SLIDER)));
}

// A key pressed and released through the input queue, as a user would.
void press(WORD key)
{
    INPUT strokes[2] = {};
    strokes[0].type = strokes[1].type = INPUT_KEYBOARD;
    strokes[0].ki.wVk = strokes[1].ki.wVk = key;
    strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, strokes, sizeof(INPUT));
}

std::string to_cp932(const char16_t* text)
{
    char bytes[256] = "";
    WideCharToMultiByte(932, 0, reinterpret_cast<const wchar_t*>(text), -1, bytes,
                        sizeof bytes, nullptr, nullptr);
    return bytes;
}

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Japanese texts survive the ANSI dialog only in the users' code page.
        ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->func_config, nullptr);
    }

    Blob blob()
    {
        Blob bytes;
        bytes.fill(0xCC);
        EXPECT_EQ(table->func_config_get(bytes.data(), 256), 256);
        return bytes;
    }

    // A stored pattern followed by bytes that mean nothing but must travel.
    Blob set_blob_with_tail(const char* pattern)
    {
        Blob bytes;
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(0x40 + i % 61);
        memcpy(bytes.data(), pattern, strlen(pattern) + 1);
        EXPECT_EQ(table->func_config_set(bytes.data(), 256), 256);
        return bytes;
    }

    // Runs steps that end the dialog themselves.
    void run_to_end(std::vector<DialogStep> steps)
    {
        const size_t count = steps.size();
        DialogRun run = driver.run(std::move(steps));
        EXPECT_EQ(run.result, TRUE);
        EXPECT_TRUE(run.opened) << "the dialog did not open";
        EXPECT_FALSE(run.watchdog_fired) << "the dialog was still open at the end";
        EXPECT_EQ(run.steps_run, static_cast<int>(count)) << "the dialog ended early";
    }

    // Opens the dialog once more and reads what it shows.
    void expect_shown(const std::string& pattern, int quality)
    {
        run_to_end({[&](HWND d) {
            EXPECT_EQ(item_text(d, FORMAT_BOX), pattern);
            EXPECT_EQ(slider(d, TBM_GETPOS), quality);
            EXPECT_EQ(item_text(d, QUALITY_LABEL), quality_label(quality));
            click(d, IDCANCEL);
        }});
    }

    PluginModule module{dist_file("Vantrel.auo")};
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    DialogDriver driver{table, module.handle()};
};

TEST_F(ConfigDialog, OpensWithTheDefaultsAtTheOwnersCornerWithTheFocusOnOk)
{
    run_to_end({[&](HWND d) {
        EXPECT_EQ(item_text(d, FORMAT_BOX), "_%04d");
        EXPECT_EQ(slider(d, TBM_GETPOS), 75);
        EXPECT_EQ(slider(d, TBM_GETRANGEMIN), 0);
        EXPECT_EQ(slider(d, TBM_GETRANGEMAX), 100);
        EXPECT_EQ(slider(d, TBM_GETPAGESIZE), 10);
        EXPECT_EQ(slider(d, TBM_GETNUMTICS), 11) << "a tick every 10 positions";
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=75");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));

        // Not centred: the dialog's client area starts at the owner's.
        POINT owner_corner = {0, 0}, corner = {0, 0};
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
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), EXPECTED_CAPTION);
        GetWindowTextA(d, ansi, sizeof ansi);
        EXPECT_EQ(std::string(ansi), to_cp932(EXPECTED_CAPTION));

        // The controls in z-order are the template's, in tab order.
        HWND control = GetWindow(d, GW_CHILD);
        for (const ExpectedControl& want : EXPECTED_CONTROLS) {
            ASSERT_NE(control, nullptr);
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
    static const Press presses[] = {
        {VK_NEXT, 85}, {VK_NEXT, 95}, {VK_NEXT, 100}, {VK_NEXT, 100},
        {VK_PRIOR, 90}, {VK_PRIOR, 80}, {VK_PRIOR, 70}, {VK_PRIOR, 60}, {VK_PRIOR, 50},
        {VK_PRIOR, 40}, {VK_PRIOR, 30}, {VK_PRIOR, 20}, {VK_PRIOR, 10}, {VK_PRIOR, 0},
        {VK_PRIOR, 0}, {VK_NEXT, 10},
    };
    run_to_end({[&](HWND d) {
        for (const Press& press : presses) {
            SCOPED_TRACE(press.key == VK_NEXT ? "Page Down" : "Page Up");
            slider(d, WM_KEYDOWN, press.key, 0);
            slider(d, WM_KEYUP, press.key, 0);
            EXPECT_EQ(slider(d, TBM_GETPOS), press.position);
            EXPECT_EQ(item_text(d, QUALITY_LABEL), quality_label(press.position));
        }
        click(d, IDCANCEL);
    }});
    expect_shown("_%04d", 10);
}

TEST_F(ConfigDialog, KeysWalkTheTabOrderAndReachTheSlider)
{
    run_to_end({
        [&](HWND d) {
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
    expect_shown("_%04d", 85);
}

TEST_F(ConfigDialog, QualityMovedThenCancelKeepsTheQualityAndThePattern)
{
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
        slider(d, TBM_SETRANGEMAX, TRUE, 200);
        drag_slider_to(d, 150);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=100");
        drag_slider_to(d, -20);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=0");

        // A scroll message from anything but the slider moves nothing.
        slider(d, TBM_SETPOS, TRUE, 30);
        SendMessageA(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), 0);
        EXPECT_EQ(item_text(d, QUALITY_LABEL), "JPEG Quality=0");
        click(d, IDCANCEL);
    }});
    expect_shown("_%04d", 0);
}

TEST_F(ConfigDialog, EditThenCancelLeavesThePattern)
{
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
    const Case cases[] = {
        {"-%03d", "-%03d"},
        {"", ""},                           // no number at all: taken
        {"_\x98\x41\x94\xD4%03d", "_\x98\x41\x94\xD4%03d"},   // "_連番%03d" in Shift-JIS
        {"%%_%#x", "%%_%#x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Blob want = set_blob_with_tail("_previous%06d");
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
        run_to_end({
            [&](HWND d) {
                SetDlgItemTextA(d, FORMAT_BOX, pattern);
                click(d, IDOK);
            },
            [&](HWND d) {
                HWND box = GetDlgItem(d, FORMAT_BOX);
                EXPECT_TRUE(IsWindowVisible(d)) << "the dialog closed";
                EXPECT_EQ(blob(), before);
                EXPECT_EQ(GetFocus(), box);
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
        memcpy(want.data(), "-%03d", 6);
        EXPECT_EQ(blob(), want);
    }
}

TEST_F(ConfigDialog, ReturnsTrueAndChangesNothingWhenTheDialogCannotBeShown)
{
    const Blob before = set_blob_with_tail("_x%d");
    // The test program's own module holds no template "CONFIG".
    EXPECT_EQ(table->func_config(driver.owner(), GetModuleHandleA(nullptr)), TRUE);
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
    ASSERT_TRUE(UnregisterClassA("msctls_trackbar32", comctl));
    const Blob before = set_blob_with_tail("_y%d");
    DialogRun run = driver.run({[&](HWND d) { click(d, IDCANCEL); }});
    EXPECT_EQ(run.result, TRUE);
    EXPECT_FALSE(run.opened);
    EXPECT_EQ(blob(), before);
}

}  // namespace
