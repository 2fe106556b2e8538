#include "writer/module/config_dialog.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "writer/module/config_dialog_ids.h"
#include "writer/naming/frame_name.h"
#include "writer/settings/settings.h"

namespace {

// "JPEG Quality=100" and its NUL is the longest label: Pos stays in 0..100.
constexpr size_t LABEL_SIZE = 24;

void show_quality(HWND hdlg)
{
    char label[LABEL_SIZE];
    sprintf_s(label, sizeof label, "JPEG Quality=%d", static_cast<int>(Pos));
    SetWindowTextA(GetDlgItem(hdlg, IDC_QUALITY_LABEL), label);
}

void init_dialog(HWND hdlg, HWND slider)
{
    SetDlgItemTextA(hdlg, IDC_FRAME_FORMAT, config.frame_format);
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(QUALITY_MIN, QUALITY_MAX));
    SendMessageA(slider, TBM_SETTICFREQ, 10, 0);
    SendMessageA(slider, TBM_SETPOS, TRUE, Pos);
    SendMessageA(slider, TBM_SETPAGESIZE, 0, 10);
    show_quality(hdlg);
}

// OK: the pattern is checked where it enters, so config only ever holds one
// the naming may apply. A refused one leaves the dialog open with the text
// selected for correcting.
void take_pattern(HWND hdlg)
{
    char pattern[sizeof config.frame_format] = "";
    GetDlgItemTextA(hdlg, IDC_FRAME_FORMAT, pattern, sizeof pattern);
    if (!frame_pattern_is_acceptable(pattern, sizeof pattern)) {
        MessageBeep(MB_ICONWARNING);
        HWND box = GetDlgItem(hdlg, IDC_FRAME_FORMAT);
        // WM_NEXTDLGCTL moves the focus the dialog manager's way (default
        // button included); the selection then covers the whole text.
        SendMessageA(hdlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
        SendMessageA(box, EM_SETSEL, 0, -1);
        return;
    }
    // The bytes after the new NUL keep what they held.
    memcpy(config.frame_format, pattern, strlen(pattern) + 1);
    EndDialog(hdlg, IDOK);
}

void take_quality(HWND slider)
{
    LRESULT pos = SendMessageA(slider, TBM_GETPOS, 0, 0);
    if (pos < QUALITY_MIN)
        pos = QUALITY_MIN;
    if (pos > QUALITY_MAX)
        pos = QUALITY_MAX;
    Pos = static_cast<int32_t>(pos);
}

INT_PTR CALLBACK func_config_proc(HWND hdlg, UINT umsg, WPARAM wparam, LPARAM lparam)
{
    HWND slider = GetDlgItem(hdlg, IDC_QUALITY_SLIDER);
    switch (umsg) {
    case WM_INITDIALOG:
        init_dialog(hdlg, slider);
        return TRUE;    // the focus goes to the first tab stop, OK
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
            take_pattern(hdlg);
            break;
        case IDCANCEL:
            EndDialog(hdlg, IDCANCEL);
            break;
        }
        return FALSE;
    case WM_HSCROLL:
        // Pos follows the slider at once; Cancel does not bring it back.
        if (reinterpret_cast<HWND>(lparam) == slider)
            take_quality(slider);
        show_quality(hdlg);
        return FALSE;
    }
    return FALSE;
}

}  // namespace

void run_config_dialog(HWND owner, HINSTANCE module)
{
    // The host may not have registered the slider's class; without it
    // Windows refuses to create the dialog.
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    DialogBoxParamA(module, "CONFIG", owner, func_config_proc, 0);
}
