// What the host's side of a plug-in's settings dialog needs: an owner
// window, and the dialog found among the thread's windows once it is up
// (from a thread timer inside the dialog's modal loop).
#pragma once

#include <windows.h>

#include <string.h>

inline BOOL CALLBACK take_visible_dialog(HWND window, LPARAM found)
{
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The thread's open dialog, or null while there is none.
inline HWND open_dialog_of_thread()
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), take_visible_dialog, reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

inline HWND create_owner()
{
    WNDCLASSA owner_class = {};
    owner_class.lpfnWndProc = DefWindowProcA;
    owner_class.hInstance = GetModuleHandleA(nullptr);
    owner_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    owner_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    owner_class.lpszClassName = "PlughostOwner";
    RegisterClassA(&owner_class);
    return CreateWindowA("PlughostOwner", "plughost", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                         60, 60, 420, 320, nullptr, nullptr, owner_class.hInstance, nullptr);
}
