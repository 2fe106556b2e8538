// Walks the segments of a JPEG file held in memory up to its first scan,
// as libjpeg reads them: bytes that are not a marker are skipped up to the
// next 0xFF (libjpeg warns of "extraneous bytes" and goes on), fill bytes
// before a marker code too. Every reader of JPEG segments walks with it.
// Pure and bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t JPEG_MARKER_APP1 = 0xE1;
constexpr uint8_t JPEG_MARKER_APP2 = 0xE2;

// One segment with a length: its marker code and the bytes after the length.
struct JpegSegment {
    uint8_t marker;
    const uint8_t* payload;
    size_t payload_size;
};

// Where a walk is in the file's bytes.
struct JpegSegmentWalk {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

// Starts a walk after the start-of-image marker. False, with a walk that
// yields nothing, when the bytes are not a JPEG (null, or no SOI).
bool jpeg_segments_start(JpegSegmentWalk* walk, const uint8_t* bytes, size_t size);

// The next segment with a length before the image data. False at the first
// scan or the end of the image, when the bytes run out, or at a length that
// does not fit the bytes (the walk goes no further). Reads nothing outside
// bytes[0, size).
bool jpeg_segments_next(JpegSegmentWalk* walk, JpegSegment* segment);
