// The writer's two settings. Both are process-wide values of the module,
// statically initialised; the settings dialog edits them in place.
#pragma once

#include <stdint.h>

constexpr int CONFIG_BLOB_SIZE = 256;

// The settings blob the host stores: the frame-number pattern, ANSI,
// NUL-terminated within its 256 bytes. Bytes after the NUL travel unchanged.
struct CONFIG {
    char frame_format[CONFIG_BLOB_SIZE];
};
static_assert(sizeof(CONFIG) == 256, "CONFIG is the whole settings blob");

extern CONFIG config;
// JPEG quality, 0 to 100; lasts while the module is loaded, never stored.
extern int32_t Pos;

constexpr int32_t QUALITY_MIN = 0;
constexpr int32_t QUALITY_MAX = 100;
extern const char DEFAULT_FRAME_FORMAT[];

// The blob exchange behind the configuration-get and -set entries.
int config_get(void* data, int size);
int config_set(const void* data, int size);

// The pattern to format frame numbers with: config's own when acceptable,
// the default otherwise. Never returns an unacceptable pattern.
const char* frame_format_in_use();
