// The stream the platform's encoders write a frame's file into: one block
// of the export's memory, kept from frame to frame. A rewind empties the
// stream for the next frame and keeps the block, so the block is sized once
// per export; it grows only for a file larger than any before it, and
// never shrinks. Read, Write, Seek, SetSize, CopyTo and Stat behave as
// IStream documents them (an encoder may seek back to patch its headers, or
// to the end, which is the stream's size, not its block's). Clone is
// refused with E_NOTIMPL, which the interface allows: a clone could
// outlive the export.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <stddef.h>
#include <stdint.h>

struct FrameStream;

// Null when the stream or its first block of capacity_bytes cannot be had.
FrameStream* frame_stream_create(size_t capacity_bytes);

// The stream as the encoder takes it. The encoder's references never free
// it: frame_stream_free does, once the export is over.
IStream* frame_stream_interface(FrameStream* stream);

// Size and position back to 0; the block stays.
void frame_stream_rewind(FrameStream* stream);

// The bytes of the stream (its size, from the block's start), valid until
// the stream is next written, rewound or freed.
const uint8_t* frame_stream_data(const FrameStream* stream);
size_t frame_stream_size(const FrameStream* stream);

void frame_stream_free(FrameStream* stream);
