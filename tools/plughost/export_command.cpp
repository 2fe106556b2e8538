// plughost export MODULE OUTPUT [--frames N] [--size WxH] [--blob FILE]
//                               [--quality Q] [--raw FILE] [--abort-after K]
// Plays the host for an output plug-in: binds its table, optionally hands
// it a settings blob, optionally sets the quality in the plug-in's own
// settings dialog as a user would (slider to Q, then OK), and exports the
// moving test pattern, or the frames of a raw file, to OUTPUT.
#include <windows.h>
#include <commctrl.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "file_io.h"
#include "plugin_dialog.h"
#include "plugin_loader.h"
#include "host/output_plugin.h"
#include "test_pattern.h"

namespace {

// The strings point into argv. frames_given tells a typed "--frames 8" from the default 8, which
// matters with --raw: without a typed count the file's own length is used.
struct ExportOptions {
    const char* module = nullptr;
    const char* output = nullptr;
    int frames = 8;
    int width = 320;
    int height = 240;
    bool frames_given = false;
    const char* blob = nullptr;
    int quality = -1;       // the plug-in's own until given
    const char* raw = nullptr;
    int abort_after = -1;   // never
};

// The running export, for the host callbacks (which carry no context).
struct Session {
    // run_export fills these fields before it calls func_output. The single frame buffer is reused
    // by every get_video call, so a returned pointer shows its frame only until the next call.
    int width;
    int height;
    int abort_after;
    int done;
    std::vector<uint8_t> frame;
    HANDLE raw = INVALID_HANDLE_VALUE;  // frames back to back, or none: the test pattern
    int raw_frames = 0;
};
Session session;

// Counts the frames the plug-in has reported through frame_done. With --abort-after 3 it turns
// true after the third report, with 0 it is true from the first query, and with the default -1 it
// stays false.
int HOST_CALL is_abort()
{
    return session.abort_after >= 0 && session.done >= session.abort_after;
}

int HOST_CALL show_progress(int current, int total)
{
    // The frame number is taken as zero-based, so frame 0 of 8 shows as 1/8. The carriage return
    // rewrites one line on stderr, and run_export ends that line after the export.
    fprintf(stderr, "\rframe %d/%d", current + 1, total);
    fflush(stderr);
    return 0;
}

int HOST_CALL frame_done()
{
    ++session.done;
    return 0;
}

// Returns null for any format but 24-bit DIB, and when a raw frame cannot be read in full.
void* HOST_CALL get_video(int frame, uint32_t format)
{
    if (format != FRAME_FORMAT_DIB24)
        return nullptr;
    if (session.raw == INVALID_HANDLE_VALUE) {
        test_pattern_fill(session.frame.data(), session.width, session.height, frame);
        return session.frame.data();
    }
    // Past the file's last frame the clip starts again.
    LARGE_INTEGER at;
    // In a 10-frame file, frame 12 reads frame 2. run_export does not start with a raw file of
    // zero frames, so the modulo has a valid divisor. The product is taken in 64 bits because a
    // clip may be longer than 2 GB.
    at.QuadPart = static_cast<LONGLONG>(frame % session.raw_frames) * static_cast<LONGLONG>(session.frame.size());
    DWORD read = 0;
    if (!SetFilePointerEx(session.raw, at, nullptr, FILE_BEGIN) ||
        !ReadFile(session.raw, session.frame.data(), static_cast<DWORD>(session.frame.size()), &read, nullptr) ||
        read != session.frame.size())
        return nullptr;
    return session.frame.data();
}

bool parse_int(const char* text, int* value)
{
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // The whole text must be a number: an empty string and "12x" both fail and leave the value
    // untouched.
    if (end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Options and the two plain arguments may come in any order. An option without its value falls
// through to the "--" test and is refused. Quality has to lie in 0 to 100 here, while a negative
// frame count gets through and is refused by run_export.
bool parse_options(int argc, char** argv, ExportOptions* o)
{
    int positional = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (strcmp(arg, "--frames") == 0 && has_value) {
            if (!parse_int(argv[++i], &o->frames))
                return false;
            o->frames_given = true;
        } else if (strcmp(arg, "--quality") == 0 && has_value) {
            if (!parse_int(argv[++i], &o->quality) || o->quality < 0 || o->quality > 100)
                return false;
        } else if (strcmp(arg, "--raw") == 0 && has_value) {
            o->raw = argv[++i];
        } else if (strcmp(arg, "--size") == 0 && has_value) {
            // Both numbers must be read: "320" alone yields one and is refused.
            if (sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2)
                return false;
        } else if (strcmp(arg, "--blob") == 0 && has_value) {
            o->blob = argv[++i];
        } else if (strcmp(arg, "--abort-after") == 0 && has_value) {
            if (!parse_int(argv[++i], &o->abort_after) || o->abort_after < 0)
                return false;
        } else if (arg[0] == '-' && arg[1] == '-') {
            return false;
        } else if (positional == 0) {
            o->module = arg;
            ++positional;
        } else if (positional == 1) {
            o->output = arg;
            ++positional;
        } else {
            return false;
        }
    }
    return positional == 2;
}

// Files of a directory with their last write times.
std::map<std::string, FILETIME> list_directory(const std::string& dir)
{
    std::map<std::string, FILETIME> files;
    WIN32_FIND_DATAA found;
    // The directory comes with its trailing backslash, so adding "*" matches everything in it. If
    // nothing can be listed the map stays empty.
    HANDLE find = FindFirstFileA((dir + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files[found.cFileName] = found.ftLastWriteTime;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return files;
}

// Files that are new or were rewritten since the snapshot before.
std::vector<std::string> written_since(const std::map<std::string, FILETIME>& before,
                                       const std::map<std::string, FILETIME>& after)
{
    std::vector<std::string> written;
    for (const auto& entry : after) {
        // A name missing from the first listing, or present with another write time, counts as
        // written. Files that have vanished are not reported.
        auto old = before.find(entry.first);
        if (old == before.end() || CompareFileTime(&old->second, &entry.second) != 0)
            written.push_back(entry.first);
    }
    std::sort(written.begin(), written.end());
    return written;
}

int usage()
{
    fprintf(stderr, "usage: plughost export Vantrel.auo OUTPUT [--frames N] [--size WxH]\n"
                    "                       [--blob FILE] [--quality Q] [--raw FILE] [--abort-after K]\n");
    return 2;
}

// The quality set through the plug-in's own dialog, from a thread timer
// inside its modal loop: the slider moved to the value with the messages
// a drag ends with, then OK pressed.
struct QualityDrive {
    int quality = 0;
    bool set = false;
};
QualityDrive quality_drive;

// Returning FALSE stops the enumeration, so the first trackbar found is the one used.
// EnumChildWindows also visits nested children, so the slider may sit inside another control.
BOOL CALLBACK take_slider(HWND window, LPARAM found)
{
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, TRACKBAR_CLASSA) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Ticks before the dialog exists return and wait for the next one. The first tick that finds it
// stops the timer, so the slider is driven once.
void CALLBACK drive_quality(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = open_dialog_of_thread();
    if (dialog == nullptr)
        return;
    KillTimer(nullptr, timer);
    HWND slider = nullptr;
    EnumChildWindows(dialog, take_slider, reinterpret_cast<LPARAM>(&slider));
    if (slider != nullptr) {
        const int q = quality_drive.quality;
        SendMessageA(slider, TBM_SETPOS, TRUE, q);
        // TBM_SETPOS moves the thumb without telling the parent, so the dialog would not learn the
        // new value. These two messages are what it would get at the end of a drag, with the
        // position in the high word of the first.
        SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, q), reinterpret_cast<LPARAM>(slider));
        SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
        // A trackbar clamps a position to its range, so reading it back reveals a value it could
        // not take. In that case, or with no slider at all, the dialog is cancelled and not
        // confirmed.
        quality_drive.set = SendMessageA(slider, TBM_GETPOS, 0, 0) == q;
    }
    PostMessageA(dialog, WM_COMMAND, quality_drive.set ? IDOK : IDCANCEL, 0);
}

// False when the plug-in has no dialog, or it has no slider to take the value.
bool set_quality_in_dialog(OUTPUT_PLUGIN_TABLE* table, HMODULE module, int quality)
{
    if (table->func_config == nullptr)
        return false;
    // The callback has no context argument, so the request and its outcome pass through this
    // global, which is reset for each call.
    quality_drive = QualityDrive{quality, false};
    HWND owner = create_owner();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, drive_quality);
    table->func_config(owner, module);
    // Needed when func_config returned without a tick having found a dialog: the timer would
    // otherwise live on and could fire in a later message loop. If the callback has already killed
    // it, this call simply fails.
    KillTimer(nullptr, timer);
    DestroyWindow(owner);
    return quality_drive.set;
}

// Opens the raw file; its frame count, or 0 when it holds no whole frame
// or its size is not a whole number of frames.
int open_raw(const char* path, size_t frame_bytes)
{
    // The handle goes into the session and stays open even when the file is refused, so the caller
    // has to close it in both cases. With frames of 230400 bytes, a file of 921600 holds 4 frames,
    // and one byte more makes the result 0.
    session.raw = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    if (session.raw == INVALID_HANDLE_VALUE || !GetFileSizeEx(session.raw, &size) || size.QuadPart <= 0 ||
        size.QuadPart % static_cast<LONGLONG>(frame_bytes) != 0 ||
        size.QuadPart / static_cast<LONGLONG>(frame_bytes) > INT32_MAX)
        return 0;
    return static_cast<int>(size.QuadPart / static_cast<LONGLONG>(frame_bytes));
}

}  // namespace

// The steps depend on their order: the blob goes in before the dialog so that --quality overrides
// it, and the session is complete before func_output starts calling back. Bad arguments and failed
// preparation return 2, a failed export 1.
int run_export(int argc, char** argv)
{
    ExportOptions options;
    if (!parse_options(argc, argv, &options))
        return usage();
    // The signs are tested first, so the product is taken from positive numbers. It is computed in
    // 64 bits and has to fit an int32_t, because the frame size is passed on in one. A frame count
    // of 0 is allowed.
    if (options.width <= 0 || options.height <= 0 || options.frames < 0 ||
        static_cast<uint64_t>(test_pattern_stride(options.width)) * options.height > INT32_MAX) {
        fprintf(stderr, "plughost: unusable size %dx%d or frame count %d\n",
                options.width, options.height, options.frames);
        return 2;
    }

    // The host hands over a full path, as a file dialog gives it.
    char output[MAX_PATH];
    DWORD length = GetFullPathNameA(options.output, sizeof output, output, nullptr);
    // On success the returned length excludes the NUL; when the buffer is too small it is the size
    // needed. A length at or above the buffer size therefore means the path did not fit.
    if (length == 0 || length >= sizeof output) {
        fprintf(stderr, "plughost: cannot make a full path of %s\n", options.output);
        return 2;
    }
    std::string dir(output);
    // Keeps the backslash, which list_directory and the final listing rely on: "C:\out\a.png"
    // leaves "C:\out\".
    dir.erase(dir.find_last_of('\\') + 1);

    HMODULE module = load_plugin_module(options.module);
    if (module == nullptr)
        return 2;
    OUTPUT_PLUGIN_TABLE* table = output_table_of(module);
    if (table == nullptr || table->func_output == nullptr) {
        fprintf(stderr, "plughost: %s has no output plug-in table\n", options.module);
        FreeLibrary(module);
        return 2;
    }
    printf("plug-in: %s\n", table->information ? table->information : "");

    if (options.blob != nullptr) {
        std::vector<uint8_t> blob;
        if (!read_file(options.blob, &blob)) {
            fprintf(stderr, "plughost: cannot read %s\n", options.blob);
            FreeLibrary(module);
            return 2;
        }
        // A refused blob is only reported and the export goes on, whereas an unreadable file has
        // already ended the run.
        const int taken = table->func_config_set
            ? table->func_config_set(blob.data(), static_cast<int>(blob.size())) : 0;
        printf("settings blob: %zu bytes, %s\n", blob.size(), taken ? "taken" : "refused");
    }

    if (options.quality >= 0) {
        if (!set_quality_in_dialog(table, module, options.quality)) {
            fprintf(stderr, "plughost: the plug-in's settings dialog did not take quality %d\n", options.quality);
            FreeLibrary(module);
            return 2;
        }
        printf("quality: %d, set in the plug-in's dialog\n", options.quality);
    }

    session.width = options.width;
    session.height = options.height;
    session.abort_after = options.abort_after;
    session.done = 0;
    const size_t frame_bytes = test_pattern_stride(options.width) * static_cast<size_t>(options.height);
    if (options.raw != nullptr) {
        // Uses the same frame size as the buffer below, so each read fills that buffer exactly.
        session.raw_frames = open_raw(options.raw, frame_bytes);
        if (session.raw_frames == 0) {
            fprintf(stderr, "plughost: %s is not a whole number of %dx%d 24-bit frames (%zu bytes each)\n",
                    options.raw, options.width, options.height, frame_bytes);
            if (session.raw != INVALID_HANDLE_VALUE)
                CloseHandle(session.raw);
            FreeLibrary(module);
            return 2;
        }
        // Without --frames the whole file is exported once; a larger typed count makes get_video
        // wrap round to its start.
        if (!options.frames_given)
            options.frames = session.raw_frames;
        printf("frames: %s, %d of %dx%d\n", options.raw, session.raw_frames, options.width, options.height);
    }
    try {
        // A size that passed the check can still need almost 2 GB, so running out of memory is
        // handled as an ordinary failure.
        session.frame.assign(frame_bytes, 0);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "plughost: no memory for one %dx%d frame (%zu bytes)\n", options.width, options.height,
                frame_bytes);
        if (session.raw != INVALID_HANDLE_VALUE)
            CloseHandle(session.raw);
        FreeLibrary(module);
        return 2;
    }

    OUTPUT_INFO info;
    // Fields not set below reach the plug-in as zero or null.
    memset(&info, 0, sizeof info);
    info.width = options.width;
    info.height = options.height;
    info.frame_count = options.frames;
    info.frame_bytes = static_cast<int32_t>(session.frame.size());
    info.output_file = output;
    info.is_abort = is_abort;
    info.show_progress = show_progress;
    info.frame_done = frame_done;
    info.get_video = get_video;

    // The directory is listed before and after the export, so the report shows the files that
    // really appeared or changed there, whatever names the plug-in gave them.
    const std::map<std::string, FILETIME> before = list_directory(dir);
    const int result = table->func_output(&info);
    if (options.frames > 0)
        fprintf(stderr, "\n");
    const std::vector<std::string> written = written_since(before, list_directory(dir));
    if (session.raw != INVALID_HANDLE_VALUE)
        CloseHandle(session.raw);
    // The table lies in the module, so nothing below may touch it. The lines that follow use only
    // the result, the options, the session and the listing.
    FreeLibrary(module);

    printf("export %s: %dx%d, %d frames to %s\n", result ? "done" : "FAILED",
           options.width, options.height, options.frames, output);
    // The count comes from the plug-in's frame_done calls and can be lower than the number
    // requested, for instance after --abort-after.
    printf("result %d, %d frames reported written\n", result, session.done);
    for (const std::string& name : written)
        printf("  %s%s\n", dir.c_str(), name.c_str());
    return result ? 0 : 1;
}
