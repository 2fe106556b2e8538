// The reader's per-file handle: everything one opened image holds, from
// func_open to func_close. The host sees only its address.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <stdint.h>

// Written only while it is being opened; read-only until it is closed, so
// the header and pixel addresses lent to the host stay valid and unchanged.
struct BITMAPRAPPER {
    Gdiplus::GpBitmap* image;   // the decoded image, kept alive until close
    BITMAPINFOHEADER header;    // lent to the host as the video format
    BITMAP bitmap;              // what GetObjectA reported for hbitmap
    HBITMAP hbitmap;            // the pixels: a 32-bit bottom-up section of our own
    IStream* stream;            // the file's bytes; must outlive image
    ULONG_PTR gdiplus_token;    // this handle's GDI+ session
};

// Transparent pixels are composited over this colour (white); opaque
// pixels keep their colour exactly.
constexpr uint8_t BACKDROP_RED = 255;
constexpr uint8_t BACKDROP_GREEN = 255;
constexpr uint8_t BACKDROP_BLUE = 255;

// Pictures this large are refused: at 32 bits per pixel their byte count
// would reach 2^31 and no longer fit the host's signed 32-bit result.
constexpr uint64_t MAX_PIXELS = 67108864;

// Decodes the file (ANSI path) and prepares its pixels; null when the file
// cannot be read or decoded or any step fails, with nothing left acquired.
// The file itself is closed again before this returns.
BITMAPRAPPER* image_handle_open(const char* file);

// Releases everything the handle holds; does nothing for null.
void image_handle_close(BITMAPRAPPER* handle);
