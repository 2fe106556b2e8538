// The formats the writer leaves to the platform's own encoders (TIFF, GIF),
// behind one handle per export, like the writer's own encoders: made once,
// used for every frame, released once. GDI+ is started only for these.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"
#include "writer/win32/frame_stream.h"

struct GdiplusEncoder {
    ULONG_PTR token = 0;
    // Set while GDI+'s notification hook is in place.
    Gdiplus::NotificationUnhookProc unhook = nullptr;
    ULONG_PTR hook_token = 0;
    CLSID encoder = {};
    bool indexed = false;       // GIF: 8-bit palette indices
    FrameGeometry geometry = {};
    int32_t stride = 0;         // of the top-down copy GDI+ reads
    uint8_t* pixels = nullptr;  // that copy, refilled for every frame
    FrameStream* stream = nullptr;  // the encoded file, rewritten for every frame
};

// Starts GDI+ without its background thread and takes over that thread's
// work as GDI+ documents (its notification hook until the close), finds the
// first installed encoder of format, and makes the pixel buffer and the
// stream. GIF frames are mapped onto a fixed palette here, not by the
// platform: Wine's GIF encoder writes an empty picture for 24-bit images.
// False when any of it fails; gdiplus_encoder_close releases what was made
// either way.
bool gdiplus_encoder_open(GdiplusEncoder* e, const FrameGeometry& geometry, const GUID& format);
// Encodes one frame of host rows; the bytes stay valid until the next call
// or the close.
bool gdiplus_encode(GdiplusEncoder* e, const uint8_t* rows, const uint8_t** data, size_t* size);
void gdiplus_encoder_close(GdiplusEncoder* e);
