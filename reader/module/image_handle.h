// The reader's per-file handle: everything one opened image holds, from
// func_open to func_close. The host sees only its address.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "common/status.h"
#include "reader/win32/pixel_store.h"

// Written only while it is being opened; after that only the view
// bookkeeping of its pixels changes (which views stay mapped), never the
// header or the pixels, so the header address lent to the host stays valid
// and unchanged and every read gives the same bytes.
struct BITMAPRAPPER {
    BITMAPINFOHEADER header;    // lent to the host as the video format
    PixelStore pixels;          // upright, bottom-up, 32-bit BGRA, opaque
};

// Transparent pixels are composited over this colour (white); opaque
// pixels keep their colour exactly.
constexpr uint8_t BACKDROP_RED = 255;
constexpr uint8_t BACKDROP_GREEN = 255;
constexpr uint8_t BACKDROP_BLUE = 255;

// Pictures this large are refused: at 32 bits per pixel their byte count
// would reach 2^31 and no longer fit the host's signed 32-bit result.
constexpr uint64_t MAX_PIXELS = 67108864;

// Decodes the file (ANSI path) into the handle's pixels; null when the file
// cannot be read or decoded or any step fails, with nothing left acquired.
// The file itself is closed again before this returns, and so is
// everything the decoding used: the handle holds its header and its pixels.
BITMAPRAPPER* image_handle_open(const char* file);

// Why the last image_handle_open returned null (zero after one that
// succeeded). The host never sees it; the probe module lends it to tests
// and benches.
extern Status image_handle_last_status;

// Copies the pixels into buf, which holds the header's byte count: that
// count, or 0 when not even part of the pixels can be mapped to copy them.
int image_handle_read(BITMAPRAPPER* handle, void* buf);

// Releases everything the handle holds; does nothing for null.
void image_handle_close(BITMAPRAPPER* handle);
