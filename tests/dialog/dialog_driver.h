// Plays host and user for the writer's settings dialog: creates an owner
// window, calls the table's configuration entry as the host does, and runs
// the test's steps from inside the dialog's own modal loop, one step per
// timer tick so that input sent by a step is handled before the next one.
// A watchdog thread cancels a dialog the steps did not end, so a broken
// test fails instead of hanging.
#pragma once

#include <windows.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/output_plugin.h"
#include "tools/plughost/plugin_dialog.h"

using DialogStep = std::function<void(HWND dialog)>;

struct DialogRun {
    int result = 0;             // what the configuration entry returned
    bool opened = false;        // a dialog came up
    int steps_run = 0;
    bool watchdog_fired = false;
};

class DialogDriver {
public:
    explicit DialogDriver(OUTPUT_PLUGIN_TABLE* table, HMODULE module)
        : table_(table), module_(module)
    {
        WNDCLASSA owner_class = {};
        owner_class.lpfnWndProc = DefWindowProcA;
        owner_class.hInstance = GetModuleHandleA(nullptr);
        owner_class.lpszClassName = "DialogTestOwner";
        owner_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        RegisterClassA(&owner_class);
        owner_ = CreateWindowA("DialogTestOwner", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               40, 30, 480, 400, nullptr, nullptr, owner_class.hInstance, nullptr);
    }
    ~DialogDriver() { DestroyWindow(owner_); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    HWND owner() const { return owner_; }

    // Opens the dialog and runs steps; returns once the entry has returned.
    DialogRun run(std::vector<DialogStep> steps, DWORD watchdog_ms = 5000)
    {
        DialogRun outcome;
        current_ = this;
        steps_ = std::move(steps);
        run_ = &outcome;
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const DWORD thread_id = GetCurrentThreadId();
        watchdog_fired_ = false;
        std::thread watchdog([&] {
            if (WaitForSingleObject(done, watchdog_ms) == WAIT_OBJECT_0)
                return;
            watchdog_fired_ = true;
            if (HWND dialog = find_dialog(thread_id))
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, on_tick);
        outcome.result = table_->func_config(owner_, module_);
        KillTimer(nullptr, timer);
        SetEvent(done);
        watchdog.join();
        CloseHandle(done);
        outcome.watchdog_fired = watchdog_fired_;
        current_ = nullptr;
        return outcome;
    }

    // The visible dialog of a thread, if any.
    static HWND find_dialog(DWORD thread_id)
    {
        HWND found = nullptr;
        EnumThreadWindows(thread_id, take_visible_dialog, reinterpret_cast<LPARAM>(&found));
        return found;
    }

private:
    static void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD)
    {
        DialogDriver* self = current_;
        if (self == nullptr || self->watchdog_fired_)
            return;
        HWND dialog = find_dialog(GetCurrentThreadId());
        if (dialog == nullptr)
            return;
        self->run_->opened = true;
        const size_t next = static_cast<size_t>(self->run_->steps_run);
        if (next >= self->steps_.size())
            return;     // nothing left: the watchdog ends it
        self->run_->steps_run++;
        self->steps_[next](dialog);
    }

    static inline DialogDriver* current_ = nullptr;
    OUTPUT_PLUGIN_TABLE* table_;
    HMODULE module_;
    HWND owner_ = nullptr;
    std::vector<DialogStep> steps_;
    DialogRun* run_ = nullptr;
    std::atomic<bool> watchdog_fired_{false};
};

// Small readers and actions for steps.
inline std::string item_text(HWND dialog, int id)
{
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// What a button tells its dialog when pressed. Sent directly rather than
// through BM_CLICK, whose mouse capture fails while another process's
// window is active.
inline void click(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
