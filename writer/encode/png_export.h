// Which deflate each PNG frame of an export takes, from what the two ways
// give on this export's own frames rather than from a guess at the content.
//
// A probe measures both ways on the same strips of the frame's rows
// (PNG_PROBE_STRIP_ROWS rows in every PNG_PROBE_STRIP_PERIOD, an eighth
// of the frame; all of a frame too short for one): libdeflate's stream
// of their scanlines, and the bytes the own deflate's stream takes for
// them. The own deflate is kept while its bytes are at most 1.02x
// libdeflate's (its SIMD kernels run in a fifth of libdeflate's time or
// less; with the plain kernels, which take about libdeflate's time, only
// while they are no larger), and the probe frame goes the way chosen.
// Probes come at the first frame, then every PNG_PROBE_EVERY frames, and
// at once when the sample every frame takes anyway (png_fast_deflate.h)
// says the content changed: its entropy estimate moved by over a quarter,
// or its runs or repeated pixels by over PNG_CUT_PERMILLE of the bytes.
//
// Memory: the own deflate needs a scanline and one piece of its output
// for the whole export. libdeflate's buffers (every filtered scanline and
// a whole file, 2 frames) are taken at a probe, whose strips they hold,
// and kept only while libdeflate is the way; where they cannot be had the
// own deflate takes the frame, so PNG exports every frame size the host
// can hand over. Pure: compiled natively; one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/status.h"
#include "writer/encode/frame_geometry.h"
#include "writer/deflate/png_fast_deflate.h"
#include "writer/encode/png_encoder.h"

constexpr uint32_t PNG_PROBE_EVERY = 30;
constexpr uint32_t PNG_CUT_PERMILLE = 100;
constexpr size_t PNG_PROBE_STRIP_AT = 16;
constexpr size_t PNG_PROBE_STRIP_ROWS = 16;
constexpr size_t PNG_PROBE_STRIP_PERIOD = 128;

enum class PngWay : uint8_t { own, library };

// What the last frame did, for tests and the benchmark.
struct PngFrameReport {
    bool probed;            // both ways were measured
    PngWay way;             // the way the export keeps from here
    bool streamed;          // the file goes out through png_export_stream
    size_t own_bytes;       // what the probe measured on its strips; 0 when not probed
    size_t library_bytes;
};

// Where the export's memory comes from: malloc's and free's signatures.
struct PngMemory {
    void* (*alloc)(size_t bytes);
    void (*release)(void* block);
};

// The sample's summary the cut test compares.
struct PngSignature {
    double bytes;
    uint32_t run_permille;
    uint32_t repeat_permille;
};

struct PngExport {
    FrameGeometry geometry;
    PngMemory memory;
    uint8_t* stream_buffer;             // deflate_stream_buffer_size bytes, the whole export
    // libdeflate's way, while held
    libdeflate_compressor* compressor;
    uint8_t* scanlines;
    uint8_t* file;
    size_t file_capacity;
    // the choice
    bool probed_once;
    PngWay way;
    uint32_t frames_since_probe;
    PngSignature at_probe;
    PngFrameReport report;
    DeflateSample sample;               // this frame's
};

// Null when the sizes are refused or the own deflate's buffer cannot be had,
// with the reason in *status.
PngExport* png_export_open(const FrameGeometry& geometry, PngMemory memory, Status* status);
void png_export_close(PngExport* e);

// The rows a probe of frames of this geometry measures.
RowStrips png_probe_strips(const FrameGeometry& geometry);

// The frame's way. True with *file and *size set: write that whole file
// (libdeflate's). True with *size 0: the
// own deflate's file goes out through png_export_stream for these rows.
// False on failure, with the reason in *status.
bool png_export_frame(PngExport* e, const uint8_t* rows, const uint8_t** file, size_t* size, Status* status);
bool png_export_stream(PngExport* e, const uint8_t* rows, PngWriter writer);
