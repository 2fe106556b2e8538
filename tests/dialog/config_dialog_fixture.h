// The fixture of the settings-dialog tests: the shipped module, its table,
// an owner window, and small readers and actions on the open dialog.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <string.h>

#include <array>
#include <string>

#include "dialog_driver.h"
#include "expected_template.h"
#include "plugin_module.h"

using Blob = std::array<unsigned char, 256>;

inline constexpr int FORMAT_BOX = 100;
inline constexpr int QUALITY_LABEL = 101;
inline constexpr int QUALITY_SLIDER = 102;

inline std::string quality_label(int quality)
{
    return "JPEG Quality=" + std::to_string(quality);
}

inline LRESULT slider(HWND dialog, UINT message, WPARAM wparam = 0, LPARAM lparam = 0)
{
    return SendMessageA(GetDlgItem(dialog, QUALITY_SLIDER), message, wparam, lparam);
}

// Moves the thumb and notifies the dialog as the slider does at the end of
// a drag (TBM_SETPOS alone notifies nobody).
inline void drag_slider_to(HWND dialog, int position)
{
    slider(dialog, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, QUALITY_SLIDER)));
}

// A key pressed and released through the input queue, as a user would.
inline void press(WORD key)
{
    INPUT strokes[2] = {};
    strokes[0].type = strokes[1].type = INPUT_KEYBOARD;
    strokes[0].ki.wVk = strokes[1].ki.wVk = key;
    strokes[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, strokes, sizeof(INPUT));
}

inline std::string to_cp932(const char16_t* text)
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
