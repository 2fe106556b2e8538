// The formats the writer leaves to the platform's own encoders (TIFF, GIF),
// behind one handle per export, like the writer's own encoders: made once,
// used for every frame, released once. GDI+ is started only for these.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <stddef.h>
#include <stdint.h>

struct GdiplusEncoder {
    ULONG_PTR token = 0;
    CLSID encoder = {};
    bool indexed = false;       // GIF: 8-bit palette indices
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;         // of the top-down copy GDI+ reads
    uint8_t* pixels = nullptr;  // that copy, refilled for every frame
    IStream* stream = nullptr;  // the encoded file, rewritten for every frame
    HGLOBAL locked = nullptr;   // the stream's memory while a frame's bytes are out
};

// Starts GDI+ (no background thread), finds the first installed encoder of
// format and makes the pixel buffer and the stream. GIF frames are mapped
// onto a fixed palette here, not by the platform: Wine's GIF encoder writes
// an empty picture for 24-bit images. False when any of it fails;
// gdiplus_encoder_close releases what was made either way.
bool gdiplus_encoder_open(GdiplusEncoder* e, int32_t width, int32_t height, const GUID& format);
// Encodes one frame of host rows; the bytes stay valid until the next call
// or the close.
bool gdiplus_encode(GdiplusEncoder* e, const uint8_t* rows, const uint8_t** data, size_t* size);
void gdiplus_encoder_close(GdiplusEncoder* e);
