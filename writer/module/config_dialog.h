// The settings dialog: the user edits the frame-number pattern (config)
// and the JPEG quality (Pos) in place. Modal, on the calling thread.
#pragma once

#include <windows.h>

// Shows the template "CONFIG" of module, owned by owner, and returns once
// the dialog has ended. If it cannot be shown, both settings stay as they
// were; nothing is reported.
void run_config_dialog(HWND owner, HINSTANCE module);
