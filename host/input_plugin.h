// Records the host shares with an input plug-in. Layouts are fixed by the
// host's binary interface; every member offset is asserted below.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "plugin_abi.h"

// Filled by the stream-information entry. The plug-in writes only the named
// members; every reserved byte keeps what the host put there.
struct INPUT_INFO {
    int32_t flag;
    int32_t rate;           // frame rate numerator
    int32_t scale;          // frame rate denominator
    int32_t frame_count;
    // Lent by the plug-in; valid until the handle is closed.
    BITMAPINFOHEADER* format;
    int32_t reserved_20[4];
    int32_t code;           // meaning is the host's
    int32_t reserved_40[7];
};

static_assert(offsetof(INPUT_INFO, flag) == 0, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, rate) == 4, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, scale) == 8, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, frame_count) == 12, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, format) == 16, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, reserved_20) == 20, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, code) == 36, "INPUT_INFO layout");
static_assert(offsetof(INPUT_INFO, reserved_40) == 40, "INPUT_INFO layout");
static_assert(sizeof(INPUT_INFO) == 68, "INPUT_INFO size");

// Returned by the plug-in's one export; static, valid while the module is
// loaded, never written by anyone.
struct INPUT_PLUGIN_TABLE {
    int32_t flag;
    const char* name;
    const char* file_filter;    // pairs of NUL-terminated strings, then NUL
    const char* information;
    int32_t reserved_16;
    int32_t reserved_20;
    // Returns an opaque handle, or null when the file cannot be opened.
    void* (HOST_CALL* func_open)(const char* file);
    // Called once per handle, last; the handle is gone afterwards.
    int (HOST_CALL* func_close)(void* ih);
    int (HOST_CALL* func_info_get)(void* ih, INPUT_INFO* iip);
    // Returns the number of bytes copied into buf.
    int (HOST_CALL* func_read_video)(void* ih, int frame, void* buf);
    int32_t reserved_40[19];
};

static_assert(offsetof(INPUT_PLUGIN_TABLE, flag) == 0, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, name) == 4, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, file_filter) == 8, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, information) == 12, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, reserved_16) == 16, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, reserved_20) == 20, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, func_open) == 24, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, func_close) == 28, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, func_info_get) == 32, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, func_read_video) == 36, "table layout");
static_assert(offsetof(INPUT_PLUGIN_TABLE, reserved_40) == 40, "table layout");
static_assert(sizeof(INPUT_PLUGIN_TABLE) == 116, "INPUT_PLUGIN_TABLE size");

typedef INPUT_PLUGIN_TABLE* (HOST_EXPORT_CALL* GetInputPluginTableFn)(void);
