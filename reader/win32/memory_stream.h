// A read-only stream over the bytes of a file held in memory, for the
// decoder. Reads and seeks are bounds-checked: a damaged file may seek far
// past its end, and then reads simply return nothing. (The system's stream
// on global memory, under Wine, copies from beyond the block in that case.)
#pragma once

#include <windows.h>
#include <objidl.h>

// On success the stream owns memory: it and its clones share the bytes, and
// the last of them to be released frees memory. On failure (null) memory is
// still the caller's.
IStream* memory_stream_create(HGLOBAL memory, DWORD size);
