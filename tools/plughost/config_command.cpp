// plughost config MODULE [--blob FILE] [--screenshot OUT.png]
// Plays the host for an output plug-in's settings: opens its dialog with an
// owner window and the module's own handle. With --blob the settings blob
// is handed in from FILE first (when it exists) and written back after the
// dialog closes, for a later `plughost export --blob FILE`. --screenshot
// saves the open dialog as PNG and closes it as Cancel would.
#include <windows.h>
#include <gdiplus.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "commands.h"
#include "file_io.h"
#include "plugin_dialog.h"
#include "plugin_loader.h"
#include "host/output_plugin.h"

namespace {

namespace gp = Gdiplus::DllExports;

// The strings point into argv and are not copied. A null blob or screenshot means that the option
// was not given.
struct ConfigOptions {
    const char* module = nullptr;
    const char* blob = nullptr;
    const char* screenshot = nullptr;
};

// An option takes the next argument as its value through ++i. An option that comes last has no
// value, misses its own branch and is refused by the "--" test, so "Vantrel.auo --blob" fails. A
// second plain argument fails too.
bool parse_options(int argc, char** argv, ConfigOptions* o)
{
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (strcmp(arg, "--blob") == 0 && has_value)
            o->blob = argv[++i];
        else if (strcmp(arg, "--screenshot") == 0 && has_value)
            o->screenshot = argv[++i];
        else if (arg[0] == '-' && arg[1] == '-')
            return false;
        else if (o->module == nullptr)
            o->module = arg;
        else
            return false;
    }
    return o->module != nullptr;
}

int usage()
{
    fprintf(stderr, "usage: plughost config Vantrel.auo [--blob FILE] [--screenshot OUT.png]\n");
    return 2;
}

// GDI+ takes wide paths, while argv is in the ANSI code page. The length of -1 makes both calls
// count the closing NUL: "a.png" converts to 6 characters and is then cut to 5, because the string
// keeps a terminator of its own.
std::wstring wide(const char* text)
{
    std::wstring out(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], static_cast<int>(out.size()));
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

// GDI+ must already be started. The buffer is sized by the byte count GDI+ reports, not by count
// times the structure size, because the strings the entries point to lie in the same block. The
// class id is written only when the PNG encoder is found.
bool png_encoder(CLSID* clsid)
{
    UINT count = 0, bytes = 0;
    if (gp::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
        return false;
    std::vector<uint8_t> buffer(bytes);
    auto* list = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (gp::GdipGetImageEncoders(count, bytes, list) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (list[i].MimeType != nullptr && wcscmp(list[i].MimeType, L"image/png") == 0) {
            *clsid = list[i].Clsid;
            return true;
        }
    }
    return false;
}

// Copies what the window shows, frame included, into a PNG file.
bool save_window_png(HWND window, const char* path)
{
    // The rectangle is in screen coordinates, so only its differences are used. An empty window is
    // refused before any GDI object exists.
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0)
        return false;

    HDC window_dc = GetWindowDC(window);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    // Made compatible with the window's DC and not the memory DC: a new memory DC holds a 1x1
    // monochrome bitmap, and a bitmap matched to it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(window_dc, width, height);
    HGDIOBJ previous = SelectObject(memory_dc, bitmap);
    const bool copied = BitBlt(memory_dc, 0, 0, width, height, window_dc, 0, 0, SRCCOPY) != 0;
    // The bitmap has to leave the DC before GDI+ may read it and before DeleteObject can free it.
    SelectObject(memory_dc, previous);
    DeleteDC(memory_dc);
    ReleaseDC(window, window_dc);

    bool saved = false;
    Gdiplus::GdiplusStartupInput input;
    // With the background thread suppressed, GdiplusStartup requires a non-null output argument,
    // which is why one is passed below.
    input.SuppressBackgroundThread = TRUE;
    Gdiplus::GdiplusStartupOutput output;
    ULONG_PTR token = 0;
    if (copied && Gdiplus::GdiplusStartup(&token, &input, &output) == Gdiplus::Ok) {
        CLSID png;
        Gdiplus::GpBitmap* image = nullptr;
        if (png_encoder(&png) &&
            gp::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) == Gdiplus::Ok) {
            saved = gp::GdipSaveImageToFile(image, wide(path).c_str(), &png, nullptr) == Gdiplus::Ok;
            // GDI+ objects have to be disposed of before GdiplusShutdown.
            gp::GdipDisposeImage(image);
        }
        Gdiplus::GdiplusShutdown(token);
    }
    DeleteObject(bitmap);
    return saved;
}

// The screenshot is taken from inside the dialog's modal loop: a thread
// timer fires there once the dialog is up and painted.
struct Screenshot {
    const char* path = nullptr;
    bool taken = false;
    bool saved = false;
};
// A timer callback gets no context pointer, so run_config passes the path in, and reads the
// outcome back, through this global.
Screenshot screenshot;

// Ticks repeat until a dialog is found; the first that finds one does the work and stops the
// timer. KillTimer leaves timer messages already queued, so the taken flag turns a late tick away.
void CALLBACK on_tick(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = open_dialog_of_thread();
    if (dialog == nullptr || screenshot.taken)
        return;
    KillTimer(nullptr, timer);
    screenshot.taken = true;
    // Paints the frame and all children before returning, and GdiFlush then completes batched
    // drawing, so the copy does not catch a half-drawn dialog.
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    screenshot.saved = save_window_png(dialog, screenshot.path);
    // Posted and not sent, so the dialog closes from its own loop after this callback has
    // returned.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Shows the start of the settings blob as text, up to its first NUL. It prints nothing unless the
// blob is exactly 256 bytes, and strnlen bounds the text in case those bytes hold no NUL.
void print_pattern(OUTPUT_PLUGIN_TABLE* table)
{
    std::vector<uint8_t> blob(256, 0);
    if (table->func_config_get == nullptr || table->func_config_get(nullptr, 0) != 256)
        return;
    table->func_config_get(blob.data(), 256);
    printf("pattern: %.*s\n", static_cast<int>(strnlen(reinterpret_cast<char*>(blob.data()), 256)),
           reinterpret_cast<char*>(blob.data()));
}

}  // namespace

int run_config(int argc, char** argv)
{
    ConfigOptions options;
    if (!parse_options(argc, argv, &options))
        return usage();
    // Only a warning: the dialog still opens under another code page.
    if (GetACP() != 932)
        fprintf(stderr, "plughost: code page %u: the dialog's Japanese texts need 932 "
                        "(LC_ALL=ja_JP.UTF-8)\n", GetACP());

    HMODULE module = load_plugin_module(options.module);
    if (module == nullptr)
        return 2;
    OUTPUT_PLUGIN_TABLE* table = output_table_of(module);
    if (table == nullptr || table->func_config == nullptr) {
        fprintf(stderr, "plughost: %s has no configuration entry\n", options.module);
        FreeLibrary(module);
        return 2;
    }

    // A missing file is no error: the run starts from the plug-in's own settings and creates the
    // file at the end. A file that exists but cannot be read or is refused ends the run with 2.
    if (options.blob != nullptr && GetFileAttributesA(options.blob) != INVALID_FILE_ATTRIBUTES) {
        std::vector<uint8_t> blob;
        const bool read = read_file(options.blob, &blob);
        const int taken = read && table->func_config_set
            ? table->func_config_set(blob.data(), static_cast<int>(blob.size())) : 0;
        if (!taken) {
            // Saving back now would overwrite the file with other settings.
            fprintf(stderr, "plughost: settings blob %s (%zu bytes) refused\n",
                    options.blob, blob.size());
            FreeLibrary(module);
            return 2;
        }
        printf("settings blob: %zu bytes from %s, taken\n", blob.size(), options.blob);
    }

    HWND owner = create_owner();
    UINT_PTR timer = 0;
    if (options.screenshot != nullptr) {
        screenshot.path = options.screenshot;
        // Has to be set before func_config, whose modal loop dispatches the ticks.
        timer = SetTimer(nullptr, 0, 100, on_tick);
    }
    const int result = table->func_config(owner, module);
    // Still running only if no tick ever found a dialog; otherwise the callback has already killed
    // it.
    if (timer != 0 && !screenshot.taken)
        KillTimer(nullptr, timer);
    DestroyWindow(owner);
    printf("configuration entry returned %d\n", result);
    print_pattern(table);

    int status = 0;
    if (options.blob != nullptr) {
        // A null buffer with size 0 asks for the blob's size. The dialog's result is not
        // consulted, so the file is rewritten after Cancel as well.
        const int size = table->func_config_get ? table->func_config_get(nullptr, 0) : 0;
        std::vector<uint8_t> blob(size > 0 ? size : 0);
        if (size <= 0 || table->func_config_get(blob.data(), size) != size ||
            !write_file(options.blob, blob)) {
            fprintf(stderr, "plughost: cannot save the settings blob to %s\n", options.blob);
            status = 1;
        } else {
            printf("settings blob: %d bytes saved to %s\n", size, options.blob);
        }
    }
    if (options.screenshot != nullptr) {
        if (!screenshot.taken) {
            fprintf(stderr, "plughost: the dialog did not open; no screenshot\n");
            status = 1;
        } else if (!screenshot.saved) {
            fprintf(stderr, "plughost: cannot save the screenshot to %s\n", options.screenshot);
            status = 1;
        } else {
            printf("screenshot: %s\n", options.screenshot);
        }
    }
    // The table belongs to the module, so every call through it has to come before this.
    FreeLibrary(module);
    return status;
}
