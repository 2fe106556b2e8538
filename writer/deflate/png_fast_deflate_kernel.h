// The per-byte work of the writer's own deflate, written once over a
// kernel K and compiled twice: plainly (png_fast_deflate.cpp) and for SSE2
// and SSSE3 (png_fast_deflate_simd.cpp). K gives
//   K::scanline(row, above, width, line)   one `up` scanline, RGB, with its filter byte
//   K::chosen_scanline(...)                the same with the filter cheapest_filter takes
//   K::equal_mask(p)                       bit k set when p[k] == p[k - 3], k < 16
//   K::Bits                                the bit writer (literals, a match, its state)
// Everything here has internal linkage, so the two compilations never
// share a function and the plain one never runs an SSE instruction.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <libdeflate.h>

#include "writer/deflate/png_fast_deflate.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit writers store little-endian words");

// The code of the block being written, made from the sample by
// png_fast_deflate.cpp. Static so the kernels address them without a base
// register (a 32-bit build has few); one block at a time.
// Literal pairs: index first byte | second byte << 8, the two codes joined
// (the first in the low bits), at most 30 bits.
extern uint32_t deflate_pair_code[65536];
extern uint8_t deflate_pair_bits[65536];
// Literals 0..255 and the end of block (256).
extern uint32_t deflate_literal_code[257];
extern uint8_t deflate_literal_bits[257];
// A match of length 3..258 at distance 3: length code, its extra bits and
// the distance code, at most 21 bits.
extern uint32_t deflate_match_code[259];
extern uint8_t deflate_match_bits[259];

// The host's rows of one frame with their geometry's sizes as the kernels
// loop over them; made from a FrameGeometry only (png_fast_deflate.cpp).
struct HostRows {
    const uint8_t* rows;
    size_t width;
    size_t height;
    size_t stride;
};

// Where the bit stream stands: count (< 8) bits of value bits waiting to
// go into the byte at out (a bit writer's last store has put them there).
struct BitState {
    uint8_t* out;
    uint32_t bits;
    uint32_t count;
};

// One block's rows for the encode pass.
struct EncodeJob {
    size_t first_row, end_row;  // top-down, end excluded
    bool matches;               // the sample found runs: look for them
    size_t row_worst;           // bytes a scanline and a store's slack can take at most
    uint8_t* out_end;           // the first byte the bit writer must not touch
};

struct KernelSet {
    // Scanlines first_row..end_row (top-down, end excluded), `up`, one
    // after the other.
    void (*scanlines)(const HostRows& frame, size_t first_row, size_t end_row, uint8_t* filtered);
    void (*sample)(const HostRows& frame, uint8_t* line, DeflateSample* sample);
    // The job's rows coded from *state on, with the Adler-32 of their
    // scanlines carried in *adler, until the room before job.out_end runs
    // short of a row's worst case; the row it stopped at (end_row when done).
    size_t (*encode)(const HostRows& frame, const EncodeJob& job, BitState* state, uint8_t* line, uint32_t* adler);
};

extern const KernelSet plain_kernels;
extern const KernelSet simd_kernels;    // only where the processor has SSE2 and SSSE3

namespace {

constexpr size_t MATCH_MIN = 3;
constexpr size_t MATCH_MAX = 258;
// Runs shorter than this stay literals: a match costs up to 21 bits.
constexpr size_t RUN_MIN = 16;
// Runs start at least 3 bytes into a scanline, so a match never reaches
// into the row before; the first 4 bytes are literals.
constexpr size_t RUN_FROM = 4;
// A run is looked for only where a 16-byte step ends in 8 bytes that
// repeat the pixel before: every run of 23 bytes or more does, and in a
// photo's residuals a lone repeat, which never makes a run, far less
// often than one repeated byte would.
constexpr uint32_t RUN_TRIGGER = 0xFF00u;

// About one row in 16, spread over the frame; all rows of a short one.
constexpr size_t SAMPLE_STEP = 16;
inline bool sampled_row(size_t y, size_t height)
{
    return height < 2 * SAMPLE_STEP || y % SAMPLE_STEP == SAMPLE_STEP / 2;
}

// Bands of whole sample steps, at least 64 rows and at most DEFLATE_BANDS.
inline size_t band_rows_of(size_t height)
{
    const size_t per_band = (height + DEFLATE_BANDS - 1) / DEFLATE_BANDS;
    const size_t rounded = (per_band + SAMPLE_STEP - 1) / SAMPLE_STEP * SAMPLE_STEP;
    return rounded < 4 * SAMPLE_STEP ? 4 * SAMPLE_STEP : rounded;
}

inline size_t scanline_bytes(size_t width)
{
    return 3 * width + 1;
}

// PNG's filter types (PNG 9.2).
enum : uint8_t { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_TYPES };

// PNG's: a where pa <= pb and pa <= pc, else b where pb <= pc, else c;
// written so a compiler makes it without branches.
inline int paeth_predictor(int a, int b, int c)
{
    const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
    const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
    const int by_ab = pb < pa ? b : a;
    const int least = pb < pa ? pb : pa;
    return pc < least ? c : by_ab;
}

// A byte x filtered by type f, from its neighbours left (a), above (b)
// and above left (c).
inline uint8_t residual(uint8_t f, int x, int a, int b, int c)
{
    switch (f) {
    case FILTER_SUB: return static_cast<uint8_t>(x - a);
    case FILTER_UP: return static_cast<uint8_t>(x - b);
    case FILTER_AVERAGE: return static_cast<uint8_t>(x - ((a + b) >> 1));
    case FILTER_PAETH: return static_cast<uint8_t>(x - paeth_predictor(a, b, c));
    default: return static_cast<uint8_t>(x);
    }
}

// Byte i of a host row (BGR) filtered by type f; above null for the top
// row, whose row above is all zero as PNG has it.
inline uint8_t filtered_byte(uint8_t f, const uint8_t* row, const uint8_t* above, size_t i)
{
    return residual(f, row[i], i >= 3 ? row[i - 3] : 0, above ? above[i] : 0, above && i >= 3 ? above[i - 3] : 0);
}

// Byte i >= 3 of a row with a row above.
inline uint8_t filtered_inside(uint8_t f, const uint8_t* row, const uint8_t* above, size_t i)
{
    return residual(f, row[i], row[i - 3], above[i], above[i - 3]);
}

// Pixels from..width of a host row filtered by F into line + 1 in RGB order.
template <uint8_t F>
inline void filter_pixels_by(const uint8_t* row, const uint8_t* above, size_t from, size_t width, uint8_t* line)
{
    size_t x = 3 * from;
    if (above && from > 0) {
        for (; x < 3 * width; x += 3) {
            line[1 + x] = filtered_inside(F, row, above, x + 2);
            line[2 + x] = filtered_inside(F, row, above, x + 1);
            line[3 + x] = filtered_inside(F, row, above, x);
        }
        return;
    }
    for (; x < 3 * width; x += 3) {
        line[1 + x] = filtered_byte(F, row, above, x + 2);
        line[2 + x] = filtered_byte(F, row, above, x + 1);
        line[3 + x] = filtered_byte(F, row, above, x);
    }
}

inline void filter_pixels(uint8_t f, const uint8_t* row, const uint8_t* above, size_t from, size_t width,
                          uint8_t* line)
{
    switch (f) {
    case FILTER_SUB: filter_pixels_by<FILTER_SUB>(row, above, from, width, line); break;
    case FILTER_UP: filter_pixels_by<FILTER_UP>(row, above, from, width, line); break;
    case FILTER_AVERAGE: filter_pixels_by<FILTER_AVERAGE>(row, above, from, width, line); break;
    case FILTER_PAETH: filter_pixels_by<FILTER_PAETH>(row, above, from, width, line); break;
    default: filter_pixels_by<FILTER_NONE>(row, above, from, width, line); break;
    }
}

// The bytes of a row whose filtered sizes choose its filter: 16-byte
// steps from its second pixel on, one in ESTIMATE_STRIDE of them, the same
// for both kernels so they choose alike.
constexpr size_t ESTIMATE_STEP = 16;
constexpr size_t ESTIMATE_STRIDE = ESTIMATE_STEP * 8;
inline size_t estimate_end(size_t width)
{
    const size_t n = 3 * width;
    return n < 3 + ESTIMATE_STEP ? 3 : 3 + (n - 3) / ESTIMATE_STEP * ESTIMATE_STEP;
}

// The filter of least estimated cost (the sum of the residuals' sizes as
// signed bytes, as PNG encoders have long chosen); ties go to the earlier
// of up, sub, paeth, average, none.
inline uint8_t cheapest_filter(const uint32_t cost[FILTER_TYPES])
{
    static const uint8_t order[FILTER_TYPES] = {FILTER_UP, FILTER_SUB, FILTER_PAETH, FILTER_AVERAGE, FILTER_NONE};
    uint8_t best = order[0];
    for (uint8_t f : order)
        if (cost[f] < cost[best])
            best = f;
    return best;
}

// Scanline y of the picture, counted from the top, into line: host row 0 is
// the bottom, and the top scanline has no row above it. The own deflate
// takes each row's filter by its estimate (CHOSEN), libdeflate's whole
// frame `up` (the top row none). The sample and the encode both take it
// from here, so the sample counts the bytes the encode codes.
template <class K, bool CHOSEN = true> inline void scanline_at(const HostRows& frame, size_t y, uint8_t* line)
{
    const uint8_t* row = frame.rows + (frame.height - 1 - y) * frame.stride;
    if (CHOSEN)
        K::chosen_scanline(row, y ? row + frame.stride : nullptr, frame.width, line);
    else
        K::scanline(row, y ? row + frame.stride : nullptr, frame.width, line);
}

// A run as deflate lengths, each 3..258: whole 258s while what is left
// would not leave 1 or 2 bytes behind.
template <class Piece> inline void split_run(size_t length, Piece&& piece)
{
    while (length > 0) {
        size_t take = length < MATCH_MAX ? length : MATCH_MAX;
        if (length - take > 0 && length - take < MATCH_MIN)
            take = length - MATCH_MIN;
        piece(take);
        length -= take;
    }
}

// A match length 3..258 as deflate codes it: its symbol 257..285 and the
// extra bits after the symbol's code (RFC 1951 3.2.5).
struct LengthCode {
    unsigned symbol;
    unsigned extra_bits;
    unsigned extra;
};

inline LengthCode length_code(size_t length)
{
    if (length == MATCH_MAX)
        return {285, 0, 0};
    const unsigned n = static_cast<unsigned>(length - MATCH_MIN);
    if (n < 8)
        return {257 + n, 0, 0};
    // From 11 on, four symbols per power of two, each with one extra bit more.
    const unsigned bits = 31 - static_cast<unsigned>(__builtin_clz(n)) - 2;
    return {257 + 4 * bits + (n >> bits), bits, n & ((1u << bits) - 1)};
}

// Number of ones from bit 15 down in a 16-bit mask.
inline size_t top_ones(uint32_t mask)
{
    const uint32_t zeros = ~mask & 0xFFFFu;
    return zeros == 0 ? 16 : static_cast<size_t>(__builtin_clz(zeros)) - 16;
}

// Splits a scanline into literals and runs at distance 3 of RUN_MIN bytes
// or more. It looks at 16 bytes at a time and takes a run only where one
// covers a block's last 8 bytes (RUN_TRIGGER); the same rule for the
// sample and the encode, so the sample counts the symbols the encode
// writes.
template <class K, class Sink> inline void tokenize(const uint8_t* line, size_t n, Sink& sink)
{
    size_t literal_from = 0;
    size_t i = RUN_FROM;
    while (i + 16 <= n) {
        const uint32_t mask = K::equal_mask(line + i);
        if ((mask & RUN_TRIGGER) != RUN_TRIGGER) {
            i += 16;
            continue;
        }
        const size_t start = i + 16 - top_ones(mask);
        size_t end = i + 16;
        for (;;) {
            if (end + 16 > n) {
                while (end < n && line[end] == line[end - 3])
                    ++end;
                break;
            }
            const uint32_t more = K::equal_mask(line + end);
            if (more != 0xFFFFu) {
                end += static_cast<size_t>(__builtin_ctz(~more));
                break;
            }
            end += 16;
        }
        if (end - start >= RUN_MIN) {
            sink.literals(line + literal_from, start - literal_from);
            sink.run(line + start, end - start);
            literal_from = end;
        }
        i = end;
    }
    sink.literals(line + literal_from, n - literal_from);
}

// Pixels whose residuals repeat within this many pixels are what a string
// match at a short distance takes cheaply.
constexpr uint32_t REPEAT_WINDOW = 64;
constexpr uint32_t REPEAT_SLOTS = 256;
constexpr size_t REPEAT_ROWS = 4;

// Counts the symbols of the sampled scanlines, and looks up each literal
// pixel in a small table of the pixels last seen (by a hash of their three
// residuals; a collision only forgets a pixel).
struct CountSink {
    DeflateSample* sample;
    uint32_t* band = nullptr;           // the counts of the band being sampled
    uint32_t* run_band = nullptr;       // its runs' bytes as literals
    const uint8_t* line = nullptr;
    uint32_t row_base = 0;              // pixel positions of different rows lie a window apart
    bool look_for_repeats = true;       // in one sampled row in REPEAT_ROWS: plenty for a cut, at a fraction of the cost
    // Four counts a byte value, taken in turn: one would wait on its own
    // last increment wherever a value repeats.
    uint32_t counts[4][256];
    uint32_t seen[REPEAT_SLOTS];
    uint32_t seen_at[REPEAT_SLOTS];

    explicit CountSink(DeflateSample* s) : sample(s)
    {
        memset(counts, 0, sizeof counts);
        memset(seen, 0xFF, sizeof seen);    // no pixel has all 32 bits set
        memset(seen_at, 0, sizeof seen_at);
    }

    // The literals counted so far go to the band.
    void end_band()
    {
        for (size_t v = 0; v < 256; ++v)
            band[v] += counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        memset(counts, 0, sizeof counts);
    }

    void literals(const uint8_t* p, size_t n)
    {
        size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            ++counts[0][p[k]];
            ++counts[1][p[k + 1]];
            ++counts[2][p[k + 2]];
            ++counts[3][p[k + 3]];
        }
        for (; k < n; ++k)
            ++counts[0][p[k]];
        if (!look_for_repeats)
            return;
        // The whole pixels of the span: each starts 1 + 3x into the line.
        const size_t from = static_cast<size_t>(p - line);
        const size_t to = from + n;
        uint64_t pixels = 0, repeated = 0;
        for (size_t i = from + (3 - (from + 2) % 3) % 3; i + 3 <= to; i += 3) {
            const uint32_t pixel = line[i] | static_cast<uint32_t>(line[i + 1]) << 8 |
                                   static_cast<uint32_t>(line[i + 2]) << 16;
            const uint32_t at = row_base + static_cast<uint32_t>(i / 3);
            const uint32_t slot = (pixel * 2654435761u) >> 24;
            repeated += seen[slot] == pixel && at - seen_at[slot] <= REPEAT_WINDOW;
            seen[slot] = pixel;
            seen_at[slot] = at;
            ++pixels;
        }
        sample->literal_pixels += pixels;
        sample->repeated_pixels += repeated;
    }

    void run(const uint8_t* p, size_t length)
    {
        sample->run_bytes += length;
        for (size_t k = 0; k < length; ++k)
            ++run_band[p[k]];
        split_run(length, [this](size_t piece) { ++band[length_code(piece).symbol]; });
    }
};

template <class K> void sample_rows(const HostRows& frame, uint8_t* line, DeflateSample* sample)
{
    memset(sample, 0, sizeof *sample);
    sample->band_rows = band_rows_of(frame.height);
    sample->bands = (frame.height + sample->band_rows - 1) / sample->band_rows;
    sample->rows_per_sampled_row = frame.height < 2 * SAMPLE_STEP ? 1 : SAMPLE_STEP;
    const size_t n = scanline_bytes(frame.width);
    CountSink sink(sample);
    sink.line = line;
    size_t sampled = 0;
    for (size_t y = 0; y < frame.height; ++y) {
        if (y % sample->band_rows == 0) {
            sink.band = sample->counts[y / sample->band_rows];
            sink.run_band = sample->run_literals[y / sample->band_rows];
        }
        if (sampled_row(y, frame.height)) {
            scanline_at<K>(frame, y, line);
            tokenize<K>(line, n, sink);
            sample->sampled_bytes += n;
            sink.row_base += static_cast<uint32_t>(frame.width) + 2 * REPEAT_WINDOW;
            sink.look_for_repeats = ++sampled % REPEAT_ROWS == 0;
        }
        if ((y + 1) % sample->band_rows == 0 || y + 1 == frame.height)
            sink.end_band();
    }
}

template <class Bits> struct EmitSink {
    Bits& bits;
    void literals(const uint8_t* p, size_t n) { bits.literals(p, n); }
    void run(const uint8_t*, size_t length)
    {
        split_run(length, [this](size_t piece) { bits.match(piece); });
    }
};

template <class K>
size_t encode_rows(const HostRows& frame, const EncodeJob& job, BitState* state, uint8_t* line, uint32_t* adler)
{
    typename K::Bits bits(*state);
    const size_t n = scanline_bytes(frame.width);
    uint32_t sum = *adler;
    size_t y = job.first_row;
    for (; y < job.end_row; ++y) {
        if (static_cast<size_t>(job.out_end - bits.out) < job.row_worst)
            break;
        scanline_at<K>(frame, y, line);
        sum = libdeflate_adler32(sum, line, n);
        if (job.matches) {
            EmitSink<typename K::Bits> sink = {bits};
            tokenize<K>(line, n, sink);
        } else {
            bits.literals(line, n);
        }
    }
    *adler = sum;
    *state = bits.state();
    return y;
}

template <class K> void scanlines(const HostRows& frame, size_t first_row, size_t end_row, uint8_t* filtered)
{
    const size_t n = scanline_bytes(frame.width);
    for (size_t y = first_row; y < end_row; ++y)
        scanline_at<K, false>(frame, y, filtered + (y - first_row) * n);
}

template <class K> constexpr KernelSet kernel_set()
{
    return {scanlines<K>, sample_rows<K>, encode_rows<K>};
}

}  // namespace
