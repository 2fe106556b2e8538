// Puts one encoded frame on disk whole or not at all: the bytes go to a
// temporary file beside the frame's name, which is moved over that name
// (replacing a file of an earlier export) only once complete. A frame that
// fails leaves neither; a host killed mid-write leaves at worst the
// temporary file, never a cut-off file under a frame's name.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

struct ByteSpan {
    const uint8_t* data;
    size_t size;
};

// An encoded frame: pieces written one after the other (a BMP is its
// headers, then the host's rows as they are).
struct FrameBytes {
    ByteSpan part[2];
    int count;
};

// temporary is the name from temporary_frame_name for file.
bool frame_file_write(const WCHAR* file, const WCHAR* temporary, const FrameBytes& bytes);
