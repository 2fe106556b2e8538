// The PNG writer's own deflate for frames whose filtered bytes are
// noise-like (photos, film grain), where string matching finds almost
// nothing and the Huffman codes set the size: a zlib stream of the frame's
// scanlines (top-down RGB, each row filtered as a cheap estimate chooses) made
// straight from the host's rows in one pass, with length-limited Huffman
// codes taken from a sample of the rows, in one dynamic block, or a few
// where the statistics change down the frame, whose only matches are runs
// of the previous pixel (distance 3), looked for where the sample finds
// them in more than 8 % of its bytes. Rows in, bytes out; no file I/O, no
// allocation; one thread at a time (the code tables are static and rebuilt
// for every block).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "writer/encode/frame_geometry.h"

// The machine code that does the per-byte work is the SSE2/SSSE3 one where
// cpu_features() has both (common/cpu_features.h), else the plain 32-bit
// one, which every x86 runs. Whether the SIMD code runs: the plain kernels
// take about libdeflate's time for a frame, the SIMD ones a fifth of it or
// less.
bool deflate_kernels_simd();

// The sample's counts are kept per band of rows, so the frame can be cut
// into blocks where its statistics change.
constexpr size_t DEFLATE_BANDS = 16;
constexpr size_t DEFLATE_SYMBOLS = 286;     // literals 0..255, end of block, lengths 257..285

// What a sample of the frame's scanlines (about one in 16) says: the
// symbol counts the codes are built from, per band of band_rows rows; how
// many sampled bytes fall inside runs worth a match; and of the pixels left
// to code as literals, how many repeat one of the 64 before them, which
// libdeflate's string matches would take and a code for single bytes
// cannot (text, UI, grey or posterised content, grain alike in all three
// channels).
struct DeflateSample {
    uint32_t counts[DEFLATE_BANDS][DEFLATE_SYMBOLS];
    uint32_t run_literals[DEFLATE_BANDS][256];  // the runs' bytes, were they coded as literals
    size_t band_rows;
    size_t bands;
    size_t rows_per_sampled_row;
    uint64_t sampled_bytes;
    uint64_t run_bytes;
    uint64_t literal_pixels;
    uint64_t repeated_pixels;
};

// The host's rows of one frame (format 0, laid out as geometry says) go in
// as rows. line holds one scanline: its filter byte, then width * 3
// residuals in RGB order, 3 * width + 1 bytes (png_filtered_size covers it).
void deflate_sample(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* line, DeflateSample* sample);

// Where deflate_stream puts the zlib stream as it is made: pieces in
// order, each at most DEFLATE_PIECE_MAX bytes, each inside the caller's
// buffer with DEFLATE_PIECE_HEAD bytes before it and DEFLATE_PIECE_TAIL
// after it that the sink may overwrite (a PNG chunk's length and type, its
// CRC). False from put ends the stream.
struct DeflateSink {
    bool (*put)(void* context, uint8_t* piece, size_t size);
    void* context;
};
constexpr size_t DEFLATE_PIECE_HEAD = 8;
constexpr size_t DEFLATE_PIECE_TAIL = 4;
// About this many bytes a piece: big enough that a file write per piece
// costs nothing, small beside any frame worth streaming.
constexpr size_t DEFLATE_PIECE_TARGET = 256 * 1024;

// The bytes deflate_stream works in for frames of this geometry: one
// scanline and one piece with its slack; 0 for a width no frame has.
size_t deflate_stream_buffer_size(const FrameGeometry& geometry);

// The zlib stream (header 78 01, a few dynamic blocks, Adler-32) of all
// the frame's scanlines, coded from the sample, through sink; buffer holds
// deflate_stream_buffer_size bytes. False only when the sink refused a
// piece. The stream may be larger than the scanlines where the unsampled
// rows code far worse than the sample.
bool deflate_stream(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                    uint8_t* buffer, DeflateSink sink);

// The bytes the sample says the own deflate's stream takes (the entropy of
// its counts, scaled to the whole frame): a cheap look at how a frame
// codes, to see when content changes.
double deflate_sample_bytes(const DeflateSample& sample);

// All the frame's scanlines, one after the other, into filtered
// (height * (3 * width + 1) bytes): what libdeflate is given.
void deflate_scanlines(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered);

// Some of a frame's rows, counted top-down: `rows` rows from row `at` of
// every `period` (at..at + rows - 1, period + at.., and so on).
struct RowStrips {
    size_t at, rows, period;
};

// The bytes the own deflate's stream takes for these rows alone, coded
// as deflate_stream codes them (the same blocks, codes and matches);
// buffer holds deflate_stream_buffer_size bytes.
uint64_t deflate_strips_bytes(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                              uint8_t* buffer, const RowStrips& strips);

// These rows' scanlines as libdeflate is given them, one after the other,
// into filtered; their bytes.
size_t deflate_strip_scanlines(const uint8_t* rows, const FrameGeometry& geometry, const RowStrips& strips,
                               uint8_t* filtered);
