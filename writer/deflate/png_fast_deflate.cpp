#include "writer/deflate/png_fast_deflate.h"

#include <math.h>
#include <string.h>

#include "common/cpu_features.h"
#include "writer/deflate/huffman_code.h"
#include "writer/deflate/png_fast_deflate_kernel.h"

uint32_t deflate_pair_code[65536];
uint8_t deflate_pair_bits[65536];
uint32_t deflate_literal_code[257];
uint8_t deflate_literal_bits[257];
uint32_t deflate_match_code[259];
uint8_t deflate_match_bits[259];

namespace {

// The general-register kernel, for any x86: byte loops, a 32-bit buffer.
struct PlainKernel {
    static void scanline(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        line[0] = above ? 2 : 0;
        uint8_t* d = line + 1;
        if (above) {
            for (size_t x = 0; x < width; ++x, row += 3, above += 3, d += 3) {
                d[0] = static_cast<uint8_t>(row[2] - above[2]);
                d[1] = static_cast<uint8_t>(row[1] - above[1]);
                d[2] = static_cast<uint8_t>(row[0] - above[0]);
            }
        } else {
            for (size_t x = 0; x < width; ++x, row += 3, d += 3) {
                d[0] = row[2];
                d[1] = row[1];
                d[2] = row[0];
            }
        }
    }

    static void chosen_scanline(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        uint32_t cost[FILTER_TYPES] = {};
        const size_t end = estimate_end(width);
        for (uint8_t f = 0; f < FILTER_TYPES; ++f)
            for (size_t step = 3; step < end; step += ESTIMATE_STRIDE)
                for (size_t i = step; i < step + ESTIMATE_STEP; ++i) {
                    const uint8_t r = above ? filtered_inside(f, row, above, i) : filtered_byte(f, row, above, i);
                    cost[f] += r < 128 ? r : 256 - r;
                }
        const uint8_t f = cheapest_filter(cost);
        line[0] = f;
        filter_pixels(f, row, above, 0, 1, line);
        filter_pixels(f, row, above, 1, width, line);
    }

    static uint32_t equal_mask(const uint8_t* p)
    {
        uint32_t mask = 0;
        for (unsigned k = 0; k < 16; ++k)
            mask |= static_cast<uint32_t>(p[k] == p[static_cast<ptrdiff_t>(k) - 3]) << k;
        return mask;
    }

    // A 32-bit buffer with fewer than 8 bits waiting: up to 24 bits a put,
    // then one 4-byte store and the whole bytes dropped.
    struct Bits {
        uint32_t buffer;
        uint32_t pending;
        uint8_t* out;

        explicit Bits(BitState start) : buffer(start.bits), pending(start.count), out(start.out) {}

        void put(uint32_t code, uint32_t bits)
        {
            buffer |= code << pending;
            pending += bits;
            memcpy(out, &buffer, 4);
            out += pending >> 3;
            buffer >>= pending & ~7u;
            pending &= 7;
        }

        void literals(const uint8_t* p, size_t n) { pack_literals(this, p, p + n); }
        void match(size_t length) { put(deflate_match_code[length], deflate_match_bits[length]); }
        BitState state() const { return {out, buffer, pending}; }
    };

    // Two literals a put, from the pair tables; in a function of its own
    // with the state in locals, so a 32-bit build keeps it in registers.
    __attribute__((noinline)) static void pack_literals(Bits* state, const uint8_t* p, const uint8_t* end)
    {
        Bits bits = *state;
        for (; end - p >= 2; p += 2) {
            const uint32_t pair = p[0] | static_cast<uint32_t>(p[1]) << 8;
            const uint32_t both = deflate_pair_bits[pair];
            if (both <= 24) {
                bits.put(deflate_pair_code[pair], both);
            } else {
                bits.put(deflate_literal_code[p[0]], deflate_literal_bits[p[0]]);
                bits.put(deflate_literal_code[p[1]], deflate_literal_bits[p[1]]);
            }
        }
        if (p < end)
            bits.put(deflate_literal_code[*p], deflate_literal_bits[*p]);
        *state = bits;
    }
};

constexpr size_t LITERALS = 256;
constexpr size_t END_OF_BLOCK = 256;
constexpr size_t LENGTH_SYMBOLS = 29;
constexpr size_t MAX_CODE_BITS = 15;
// Distance codes 0 and 2, one bit each: a complete code, which every
// inflate accepts (a lone code is a special case some refuse); distance 3
// is code 2.
constexpr size_t DISTANCE_CODES = 3;
constexpr uint8_t DISTANCE_BITS[DISTANCE_CODES] = {1, 0, 1};
constexpr size_t DISTANCE_THREE = 2;
// The code-length code: 19 symbols, lengths of at most 7 bits, sent in this order.
constexpr size_t CODE_LENGTH_SYMBOLS = 19;
constexpr uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                            11, 4, 12, 3, 13, 2, 14, 1, 15};
// zlib header: deflate with a 32 KiB window, "fastest" level, check bits.
constexpr uint8_t ZLIB_HEADER[2] = {0x78, 0x01};
// The block header's bound: 17 bits, 19 * 3 for the code-length code, and
// at most 286 + 3 code lengths of at most 7 + 7 bits each: 4,120 bits.
constexpr size_t BLOCK_HEADER_MAX = 516;
constexpr size_t ADLER_BYTES = 4;
constexpr size_t END_BYTES = 2 + 1;    // the end of block's code, the last byte's bits
constexpr size_t STORE_SLACK = 8;     // the widest store a bit writer makes

// A plain bit writer for block headers and ends, which are a few hundred
// bytes, taking the stream from where a kernel left it.
struct HeaderBits {
    uint8_t* out;
    uint32_t buffer;
    uint32_t count;

    explicit HeaderBits(BitState s) : out(s.out), buffer(s.bits), count(s.count) {}

    void put(uint32_t value, uint32_t bits)
    {
        buffer |= value << count;
        count += bits;
        while (count >= 8) {
            *out++ = static_cast<uint8_t>(buffer);
            buffer >>= 8;
            count -= 8;
        }
    }

    // The waiting bits stored, so a kernel's first store or the stream's
    // end finds them in place.
    BitState state()
    {
        *out = static_cast<uint8_t>(buffer);
        return {out, buffer, count};
    }
};

// The code lengths of both codes, run-length coded with symbols 16, 17 and
// 18 (RFC 1951 3.2.7); runs may cross from one code's lengths into the other's.
struct CodeLengthRuns {
    uint8_t symbol[LITERALS + 1 + LENGTH_SYMBOLS + DISTANCE_CODES];
    uint8_t extra[LITERALS + 1 + LENGTH_SYMBOLS + DISTANCE_CODES];
    size_t count = 0;

    void add(unsigned s, unsigned e)
    {
        symbol[count] = static_cast<uint8_t>(s);
        extra[count++] = static_cast<uint8_t>(e);
    }
};

void run_length_code(const uint8_t* lengths, size_t n, CodeLengthRuns* runs)
{
    for (size_t i = 0; i < n;) {
        const uint8_t value = lengths[i];
        size_t run = 1;
        while (i + run < n && lengths[i + run] == value)
            ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const size_t take = run < 138 ? run : 138;
                runs->add(18, static_cast<unsigned>(take - 11));
                run -= take;
            }
            if (run >= 3) {
                runs->add(17, static_cast<unsigned>(run - 3));
                run = 0;
            }
        } else {
            runs->add(value, 0);
            --run;
            while (run >= 3) {
                const size_t take = run < 6 ? run : 6;
                runs->add(16, static_cast<unsigned>(take - 3));
                run -= take;
            }
        }
        for (; run > 0; --run)
            runs->add(value, 0);
    }
}

constexpr unsigned CODE_LENGTH_EXTRA_BITS[CODE_LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0, 0, 0, 0, 2, 3, 7};

// One block's literal/length and distance codes.
struct BlockCode {
    size_t symbols;     // literal/length symbols sent: 257, or 286 with the lengths
    uint8_t lengths[LITERALS + 1 + LENGTH_SYMBOLS + DISTANCE_CODES];
    uint16_t codes[LITERALS + 1 + LENGTH_SYMBOLS + DISTANCE_CODES];
};

// False only when no code fits (never for these counts).
bool make_block_code(const uint32_t* sampled, bool matches, BlockCode* code)
{
    // Every literal and the end of block can occur outside the sample, and
    // so can every length once matches are looked for: each counts once more.
    code->symbols = LITERALS + 1 + (matches ? LENGTH_SYMBOLS : 0);
    uint32_t counts[LITERALS + 1 + LENGTH_SYMBOLS];
    for (size_t s = 0; s < code->symbols; ++s)
        counts[s] = sampled[s] + 1;
    if (!huffman_lengths(counts, code->symbols, MAX_CODE_BITS, code->lengths))
        return false;
    memcpy(code->lengths + code->symbols, DISTANCE_BITS, DISTANCE_CODES);
    huffman_codes(code->lengths, code->symbols, code->codes);
    huffman_codes(code->lengths + code->symbols, DISTANCE_CODES, code->codes + code->symbols);
    return true;
}

// The kernels' tables for the code; the literals' longest code.
size_t fill_kernel_tables(const BlockCode& code, bool matches)
{
    size_t longest = 0;
    for (size_t s = 0; s <= END_OF_BLOCK; ++s) {
        deflate_literal_code[s] = code.codes[s];
        deflate_literal_bits[s] = code.lengths[s];
        if (s < LITERALS && code.lengths[s] > longest)
            longest = code.lengths[s];
    }
    for (uint32_t second = 0; second < LITERALS; ++second) {
        const uint32_t second_code = deflate_literal_code[second];
        const uint32_t second_bits = deflate_literal_bits[second];
        uint32_t* pair_code = deflate_pair_code + (second << 8);
        uint8_t* pair_bits = deflate_pair_bits + (second << 8);
        for (uint32_t first = 0; first < LITERALS; ++first) {
            pair_code[first] = deflate_literal_code[first] | second_code << deflate_literal_bits[first];
            pair_bits[first] = static_cast<uint8_t>(deflate_literal_bits[first] + second_bits);
        }
    }
    if (matches) {
        const uint32_t distance_code = code.codes[code.symbols + DISTANCE_THREE];
        const uint32_t distance_bits = code.lengths[code.symbols + DISTANCE_THREE];
        for (size_t length = MATCH_MIN; length <= MATCH_MAX; ++length) {
            const LengthCode c = length_code(length);
            const uint32_t bits = code.lengths[c.symbol];
            deflate_match_code[length] = code.codes[c.symbol] | c.extra << bits |
                                         distance_code << (bits + c.extra_bits);
            deflate_match_bits[length] = static_cast<uint8_t>(bits + c.extra_bits + distance_bits);
        }
    }
    return longest;
}

// The block header after *state: final or not, dynamic codes, the
// code-length code, the run-length coded code lengths.
bool write_block_header(const BlockCode& code, bool last, BitState* state)
{
    CodeLengthRuns runs;
    run_length_code(code.lengths, code.symbols + DISTANCE_CODES, &runs);
    uint32_t run_counts[CODE_LENGTH_SYMBOLS] = {};
    for (size_t i = 0; i < runs.count; ++i)
        ++run_counts[runs.symbol[i]];
    // A complete code needs two symbols; a second one costs nothing here.
    size_t used = 0;
    for (uint32_t c : run_counts)
        used += c != 0;
    if (used < 2)
        ++run_counts[run_counts[0] ? 1 : 0];
    uint8_t run_lengths[CODE_LENGTH_SYMBOLS];
    uint16_t run_codes[CODE_LENGTH_SYMBOLS];
    if (!huffman_lengths(run_counts, CODE_LENGTH_SYMBOLS, 7, run_lengths))
        return false;
    huffman_codes(run_lengths, CODE_LENGTH_SYMBOLS, run_codes);
    size_t sent = CODE_LENGTH_SYMBOLS;
    while (sent > 4 && run_lengths[CODE_LENGTH_ORDER[sent - 1]] == 0)
        --sent;

    HeaderBits h(*state);
    h.put(last, 1);     // BFINAL
    h.put(2, 2);        // BTYPE: dynamic Huffman codes
    h.put(static_cast<uint32_t>(code.symbols - 257), 5);
    h.put(static_cast<uint32_t>(DISTANCE_CODES - 1), 5);
    h.put(static_cast<uint32_t>(sent - 4), 4);
    for (size_t i = 0; i < sent; ++i)
        h.put(run_lengths[CODE_LENGTH_ORDER[i]], 3);
    for (size_t i = 0; i < runs.count; ++i) {
        const unsigned s = runs.symbol[i];
        h.put(run_codes[s], run_lengths[s]);
        h.put(runs.extra[i], CODE_LENGTH_EXTRA_BITS[s]);
    }
    *state = h.state();
    return true;
}

// One block's codes into the kernels' tables and its header after
// *state; the literals' longest code.
bool start_block(const uint32_t* sampled, bool matches, bool last, BitState* state, size_t* longest)
{
    BlockCode code;
    if (!make_block_code(sampled, matches, &code) || !write_block_header(code, last, state))
        return false;
    *longest = fill_kernel_tables(code, matches);
    return true;
}

void end_block(BitState* state)
{
    HeaderBits h(*state);
    h.put(deflate_literal_code[END_OF_BLOCK], deflate_literal_bits[END_OF_BLOCK]);
    *state = h.state();
}

// A scanline with every byte coded at the longest literal code (a match
// is cheaper per byte), and a store's slack.
uint64_t row_worst(size_t width, size_t longest)
{
    return (static_cast<uint64_t>(scanline_bytes(width)) * longest + 7) / 8 + STORE_SLACK;
}

// Bits the counts take under a code made for them (their entropy).
double coded_bits(const uint32_t* counts)
{
    double total = 0, sum = 0;
    for (size_t s = 0; s < DEFLATE_SYMBOLS; ++s)
        if (counts[s]) {
            total += counts[s];
            sum += counts[s] * log2(static_cast<double>(counts[s]));
        }
    return total > 0 ? total * log2(total) - sum : 0;
}

// Runs are looked for where they are more than this share of the sampled bytes.
constexpr uint64_t RUNS_WORTH_PERMILLE = 80;

// A new block must save more than this in the frame (its header is a few
// hundred bytes, its tables cost time): about 2 KiB.
constexpr double SPLIT_GAIN_BITS = 16384;

struct Block {
    size_t first_band, end_band;
    uint32_t counts[DEFLATE_SYMBOLS];
    double bits;        // coded_bits(counts)
};

// The frame's bands grouped into blocks, top down: a band joins the block
// above it unless coding the two apart saves more than a new block costs.
size_t plan_blocks(const DeflateSample& sample, bool matches, Block* blocks)
{
    size_t count = 0;
    for (size_t band = 0; band < sample.bands; ++band) {
        // Without matches the runs' bytes are literals, and no length occurs.
        uint32_t literal_counts[DEFLATE_SYMBOLS] = {};
        if (!matches)
            for (size_t s = 0; s <= END_OF_BLOCK; ++s)
                literal_counts[s] = sample.counts[band][s] + (s < LITERALS ? sample.run_literals[band][s] : 0);
        const uint32_t* counts = matches ? sample.counts[band] : literal_counts;
        const double bits = coded_bits(counts);
        if (count > 0) {
            Block& block = blocks[count - 1];
            uint32_t joined[DEFLATE_SYMBOLS];
            for (size_t s = 0; s < DEFLATE_SYMBOLS; ++s)
                joined[s] = block.counts[s] + counts[s];
            // One code for both costs more than a code each (a mixture's
            // entropy is at least the mean of its parts').
            const double joined_bits = coded_bits(joined);
            const double saved = joined_bits - block.bits - bits;
            if (saved * static_cast<double>(sample.rows_per_sampled_row) <= SPLIT_GAIN_BITS) {
                memcpy(block.counts, joined, sizeof joined);
                block.bits = joined_bits;
                block.end_band = band + 1;
                continue;
            }
        }
        Block& fresh = blocks[count++];
        fresh.first_band = band;
        fresh.end_band = band + 1;
        memcpy(fresh.counts, counts, sizeof fresh.counts);
        fresh.bits = bits;
    }
    return count;
}

const KernelSet& kernels_here()
{
    return cpu_has(CPU_SSE2 | CPU_SSSE3) ? simd_kernels : plain_kernels;
}

HostRows host_rows(const uint8_t* rows, const FrameGeometry& geometry)
{
    return {rows, static_cast<size_t>(geometry.width), static_cast<size_t>(geometry.height), geometry.stride};
}

}  // namespace

const KernelSet plain_kernels = kernel_set<PlainKernel>();

bool deflate_kernels_simd()
{
    return &kernels_here() != &plain_kernels;
}

void deflate_sample(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* line, DeflateSample* sample)
{
    kernels_here().sample(host_rows(rows, geometry), line, sample);
}

namespace {

// The stream's room in the caller's buffer: pieces begin at start, and a
// piece may grow to DEFLATE_PIECE_TARGET bytes and then one row's worst
// case, a block's end and header, the Adler-32 and a store's slack.
struct PieceRoom {
    uint8_t* start;
    DeflateSink sink;
};

size_t line_room(size_t width)
{
    return (scanline_bytes(width) + 15) & ~static_cast<size_t>(15);
}

uint64_t piece_room(size_t width)
{
    return DEFLATE_PIECE_HEAD + DEFLATE_PIECE_TARGET + row_worst(width, MAX_CODE_BITS) + END_BYTES +
           BLOCK_HEADER_MAX + END_BYTES + ADLER_BYTES + STORE_SLACK + DEFLATE_PIECE_TAIL;
}

// The whole bytes before state->out go to the sink; the waiting bits move
// to the piece's start (the sink may have written its tail over them).
bool flush(const PieceRoom& room, BitState* state)
{
    const size_t size = static_cast<size_t>(state->out - room.start);
    if (size == 0)
        return true;
    const uint8_t waiting = *state->out;
    if (!room.sink.put(room.sink.context, room.start, size))
        return false;
    room.start[0] = waiting;
    state->out = room.start;
    return true;
}

bool piece_full(const PieceRoom& room, const BitState& state)
{
    return static_cast<size_t>(state.out - room.start) >= DEFLATE_PIECE_TARGET;
}

// The next rows of strips from row y on, before end: [*first, *last);
// false when there are none. No strips: all the rows.
bool next_strip(const RowStrips* strips, size_t y, size_t end, size_t* first, size_t* last)
{
    size_t from = y, to = end;
    if (strips) {
        size_t start = y / strips->period * strips->period + strips->at;
        if (start + strips->rows <= y)
            start += strips->period;
        from = y > start ? y : start;
        to = start + strips->rows < end ? start + strips->rows : end;
    }
    *first = from;
    *last = to;
    return from < to;
}

// What code_stream coded besides the rows' own codes: the block headers'
// bits, and how many rows it coded.
struct StreamCounts {
    uint64_t header_bits = 0;
    uint64_t rows = 0;
};

// deflate_stream's work, over the strips' rows only where strips is given.
bool code_stream(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                 uint8_t* buffer, DeflateSink sink, const RowStrips* strips,
                 StreamCounts* counts)
{
    const HostRows frame = host_rows(rows, geometry);
    if (sample.bands == 0)
        return false;
    uint8_t* line = buffer;
    const PieceRoom room = {buffer + line_room(frame.width) + DEFLATE_PIECE_HEAD, sink};
    memcpy(room.start, ZLIB_HEADER, sizeof ZLIB_HEADER);
    EncodeJob job;
    // Where the sample's runs are few, looking for them would cost more
    // time than their bytes are worth.
    job.matches = sample.run_bytes * 1000 > sample.sampled_bytes * RUNS_WORTH_PERMILLE;
    Block blocks[DEFLATE_BANDS];
    const size_t block_count = plan_blocks(sample, job.matches, blocks);
    BitState state = {room.start + sizeof ZLIB_HEADER, 0, 0};
    uint32_t adler = 1;
    const KernelSet& kernel = kernels_here();
    for (size_t b = 0; b < block_count; ++b) {
        if (piece_full(room, state) && !flush(room, &state))
            return false;
        size_t longest = 0;
        const BitState before = state;
        if (!start_block(blocks[b].counts, job.matches, b + 1 == block_count, &state, &longest))
            return false;
        counts->header_bits += static_cast<uint64_t>(state.out - before.out) * 8 + state.count - before.count;
        const size_t block_end = blocks[b].end_band * sample.band_rows;
        const size_t end_row = block_end < frame.height ? block_end : frame.height;
        // The end of the block after the last row needs its room too.
        job.row_worst = static_cast<size_t>(row_worst(frame.width, longest)) + END_BYTES;
        job.out_end = room.start + DEFLATE_PIECE_TARGET + job.row_worst;
        for (size_t y = blocks[b].first_band * sample.band_rows;
             next_strip(strips, y, end_row, &job.first_row, &job.end_row); y = job.end_row) {
            const size_t strip_end = job.end_row;
            counts->rows += strip_end - job.first_row;
            while ((job.first_row = kernel.encode(frame, job, &state, line, &adler)) < strip_end)
                if (!flush(room, &state))
                    return false;
        }
        end_block(&state);
    }
    uint8_t* end = state.out + (state.count ? 1 : 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        *end++ = static_cast<uint8_t>(adler >> shift);
    return sink.put(sink.context, room.start, static_cast<size_t>(end - room.start));
}

bool count_piece(void* context, uint8_t*, size_t size)
{
    *static_cast<uint64_t*>(context) += size;
    return true;
}

}  // namespace

size_t deflate_stream_buffer_size(const FrameGeometry& geometry)
{
    if (geometry.width <= 0)
        return 0;
    const size_t width = static_cast<size_t>(geometry.width);
    const uint64_t all = line_room(width) + piece_room(width);
    return all > INT32_MAX ? 0 : static_cast<size_t>(all);
}

bool deflate_stream(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                    uint8_t* buffer, DeflateSink sink)
{
    StreamCounts counts;
    return code_stream(rows, geometry, sample, buffer, sink, nullptr, &counts);
}

uint64_t deflate_strips_bytes(const uint8_t* rows, const FrameGeometry& geometry, const DeflateSample& sample,
                              uint8_t* buffer, const RowStrips& strips)
{
    uint64_t bytes = 0;
    StreamCounts counts;
    if (!code_stream(rows, geometry, sample, buffer, DeflateSink{count_piece, &bytes}, &strips, &counts))
        return 0;
    // The block headers serve the whole frame: the strips' share of them.
    const uint64_t headers = counts.header_bits / 8;
    return bytes - headers + headers * counts.rows / static_cast<uint64_t>(geometry.height);
}

double deflate_sample_bytes(const DeflateSample& sample)
{
    double bits = 0;
    for (size_t band = 0; band < sample.bands; ++band)
        bits += coded_bits(sample.counts[band]);
    return bits * static_cast<double>(sample.rows_per_sampled_row) / 8;
}

void deflate_scanlines(const uint8_t* rows, const FrameGeometry& geometry, uint8_t* filtered)
{
    kernels_here().scanlines(host_rows(rows, geometry), 0, static_cast<size_t>(geometry.height), filtered);
}

size_t deflate_strip_scanlines(const uint8_t* rows, const FrameGeometry& geometry, const RowStrips& strips,
                               uint8_t* filtered)
{
    const HostRows frame = host_rows(rows, geometry);
    const KernelSet& kernel = kernels_here();
    const size_t n = scanline_bytes(frame.width);
    size_t done = 0, first = 0, last = 0;
    for (size_t y = 0; next_strip(&strips, y, frame.height, &first, &last); y = last) {
        kernel.scanlines(frame, first, last, filtered + done);
        done += (last - first) * n;
    }
    return done;
}
