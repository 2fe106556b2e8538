// Records the host shares with an output plug-in. Layouts are fixed by the
// host's binary interface; every member offset is asserted below.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "plugin_abi.h"

// Passed to the output entry; owned by the host and valid only during that
// call. Members the writer does not use are kept as reserved words.
struct OUTPUT_INFO {
    int32_t reserved_0;
    int32_t width;          // pixels, expected positive
    int32_t height;         // pixels, expected positive
    int32_t reserved_12;
    int32_t reserved_16;
    int32_t frame_count;
    int32_t frame_bytes;    // one frame in format 0: height * stride
    int32_t reserved_28[4];
    const char* output_file;    // ANSI, NUL-terminated
    int32_t reserved_48[2];
    // Callbacks; only ever called from inside the output entry, on its thread.
    int (HOST_CALL* is_abort)(void);                        // non-zero: stop
    int (HOST_CALL* show_progress)(int current, int total); // result ignored
    int32_t reserved_64;
    int (HOST_CALL* frame_done)(void);                      // result ignored
    // Format 0 gives 24-bit bottom-up DIB rows, valid until the plug-in
    // next calls the host.
    void* (HOST_CALL* get_video)(int frame, uint32_t format);
};

static_assert(offsetof(OUTPUT_INFO, width) == 4, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, height) == 8, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, frame_count) == 20, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, frame_bytes) == 24, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, output_file) == 44, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, is_abort) == 56, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, show_progress) == 60, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, frame_done) == 68, "OUTPUT_INFO layout");
static_assert(offsetof(OUTPUT_INFO, get_video) == 72, "OUTPUT_INFO layout");
static_assert(sizeof(OUTPUT_INFO) == 76, "OUTPUT_INFO size");

// The pixel layout of format 0 the writer asks the host for.
constexpr uint32_t FRAME_FORMAT_DIB24 = 0;

// Returned by the plug-in's one export; static, valid while the module is
// loaded, never written by anyone.
struct OUTPUT_PLUGIN_TABLE {
    int32_t flag;
    const char* name;           // display name (Shift-JIS)
    const char* file_filter;    // pairs of NUL-terminated strings, then NUL
    const char* information;
    int32_t reserved_16;
    int32_t reserved_20;
    int (HOST_CALL* func_output)(OUTPUT_INFO* oip);
    int (HOST_CALL* func_config)(HWND hwnd, HINSTANCE dll_hinst);
    // data null: returns the blob size only.
    int (HOST_CALL* func_config_get)(void* data, int size);
    int (HOST_CALL* func_config_set)(void* data, int size);
    int32_t reserved_40[16];
};

static_assert(offsetof(OUTPUT_PLUGIN_TABLE, flag) == 0, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, name) == 4, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, file_filter) == 8, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, information) == 12, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, reserved_16) == 16, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, reserved_20) == 20, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, func_output) == 24, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, func_config) == 28, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, func_config_get) == 32, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, func_config_set) == 36, "table layout");
static_assert(offsetof(OUTPUT_PLUGIN_TABLE, reserved_40) == 40, "table layout");
static_assert(sizeof(OUTPUT_PLUGIN_TABLE) == 104, "OUTPUT_PLUGIN_TABLE size");

// The export's signature, for hosts that load the module by name.
typedef OUTPUT_PLUGIN_TABLE* (HOST_EXPORT_CALL* GetOutputPluginTableFn)(void);
