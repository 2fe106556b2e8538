// An encoded frame as the export loop hands it to the file writer
// (writer/win32/frame_file.h): whole pieces, or a producer that makes them
// while they are written.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ByteSpan {
    const uint8_t* data;
    size_t size;
};

// Bytes made while they are written (a PNG's IDAT chunks as its deflate
// codes them, so no whole file is held): produce hands each piece, in
// order, to write(file, data, size). False from either fails the frame.
using FramePieceWrite = bool (*)(void* file, const uint8_t* data, size_t size);
struct FrameProducer {
    bool (*produce)(void* context, FramePieceWrite write, void* file);
    void* context;
};

// An encoded frame: pieces written one after the other (a BMP is its
// headers, then the host's rows as they are); with count 0, what the
// producer makes.
struct FrameBytes {
    ByteSpan part[2];
    int count;
    FrameProducer producer;
};
