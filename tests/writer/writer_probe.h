// The one extra export of the test-only build of the writer,
// Vantrel_probe.auo: the writer's platform call table, its two settings and
// the stream TIFF and GIF frames are encoded into, so tests can record or
// fail platform calls, set the quality as the settings dialog would, and
// drive the stream directly. The shipped Vantrel.auo has none of this.
#pragma once

#include <stdint.h>

#include "host/plugin_abi.h"
#include "writer/win32/frame_stream.h"
#include "writer/win32/writer_platform.h"
#include "writer/settings/settings.h"

struct FrameStreamCalls {
    FrameStream* (*create)(size_t capacity_bytes);
    IStream* (*interface_of)(FrameStream* stream);
    void (*rewind)(FrameStream* stream);
    const uint8_t* (*data)(const FrameStream* stream);
    size_t (*size)(const FrameStream* stream);
    void (*free)(FrameStream* stream);
};

struct WriterProbe {
    WriterPlatform* platform;   // the module's live table; swap slots in place
    int32_t* quality;           // Pos
    CONFIG* config;
    FrameStreamCalls stream;
};

typedef WriterProbe* (HOST_EXPORT_CALL* GetWriterProbeFn)(void);
