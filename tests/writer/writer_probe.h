// The one extra export of the test-only build of the writer,
// Vantrel_probe.auo: the writer's platform call table and its two
// settings, so tests can record or fail platform calls and set the
// quality as the settings dialog would. The shipped Vantrel.auo has none
// of this.
#pragma once

#include <stdint.h>

#include "host/plugin_abi.h"
#include "writer/win32/writer_platform.h"
#include "writer/settings/settings.h"

struct WriterProbe {
    WriterPlatform* platform;   // the module's live table; swap slots in place
    int32_t* quality;           // Pos
    CONFIG* config;
};

typedef WriterProbe* (HOST_EXPORT_CALL* GetWriterProbeFn)(void);
