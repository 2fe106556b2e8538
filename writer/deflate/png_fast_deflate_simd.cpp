// The writer's own deflate for processors with SSE2 and SSSE3: this file
// alone is compiled with -msse2 -mssse3, and runs only once cpu_features() has
// said so (png_fast_deflate.cpp).
#include <emmintrin.h>
#include <tmmintrin.h>

#include "writer/deflate/png_fast_deflate_kernel.h"

namespace {

struct SimdKernel {
    // Five pixels a step: 16 bytes of the row and the row above, their
    // difference turned from BGR to RGB, 15 bytes of it kept (the next
    // step's store overwrites the last). No load reaches past a row's
    // last pixel, the tail goes byte by byte: the host's top row ends
    // exactly where its buffer does.
    template <bool TOP> static void scanline_of(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        const __m128i rgb = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        const size_t n = 3 * width;
        uint8_t* d = line + 1;
        size_t x = 0;
        for (; x + 16 <= n; x += 15) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            if (!TOP)
                v = _mm_sub_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_shuffle_epi8(v, rgb));
        }
        for (; x < n; x += 3) {
            d[x] = static_cast<uint8_t>(row[x + 2] - (TOP ? 0 : above[x + 2]));
            d[x + 1] = static_cast<uint8_t>(row[x + 1] - (TOP ? 0 : above[x + 1]));
            d[x + 2] = static_cast<uint8_t>(row[x] - (TOP ? 0 : above[x]));
        }
    }

    static void scanline(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        line[0] = above ? 2 : 0;
        if (above)
            scanline_of<false>(row, above, width, line);
        else
            scanline_of<true>(row, above, width, line);
    }

    static __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

    // floor((a + b) / 2): pavgb rounds up.
    static __m128i average(__m128i a, __m128i b)
    {
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    }

    // x < y for unsigned bytes.
    static __m128i below(__m128i x, __m128i y)
    {
        return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(y, x), _mm_setzero_si128()), _mm_set1_epi8(-1));
    }

    // Paeth's predictor in bytes: pa = |b - c| and pb = |a - c| fit a byte;
    // pc = |(b - c) + (a - c)| is pa + pb where both differences have one
    // sign (saturated at 255, which no smaller distance beats wrongly),
    // else |pa - pb|.
    static __m128i paeth(__m128i a, __m128i b, __m128i c)
    {
        const __m128i pa = _mm_or_si128(_mm_subs_epu8(b, c), _mm_subs_epu8(c, b));
        const __m128i pb = _mm_or_si128(_mm_subs_epu8(a, c), _mm_subs_epu8(c, a));
        const __m128i apart = _mm_xor_si128(below(c, b), below(c, a));
        const __m128i pc = _mm_or_si128(_mm_andnot_si128(apart, _mm_adds_epu8(pa, pb)),
                                        _mm_and_si128(apart, _mm_or_si128(_mm_subs_epu8(pa, pb), _mm_subs_epu8(pb, pa))));
        const __m128i take_b = below(pb, pa);
        const __m128i by_ab = _mm_or_si128(_mm_andnot_si128(take_b, a), _mm_and_si128(take_b, b));
        const __m128i take_c = below(pc, _mm_min_epu8(pa, pb));
        return _mm_or_si128(_mm_andnot_si128(take_c, by_ab), _mm_and_si128(take_c, c));
    }

    // 16 bytes at row + i filtered by F; above's bytes are zero in the top row.
    template <uint8_t F, bool TOP> static __m128i filtered(const uint8_t* row, const uint8_t* above, size_t i)
    {
        const __m128i x = load(row + i);
        const __m128i a = F == FILTER_SUB || F == FILTER_AVERAGE || F == FILTER_PAETH ? load(row + i - 3) : x;
        const __m128i b = TOP ? _mm_setzero_si128() : load(above + i);
        switch (F) {
        case FILTER_SUB: return _mm_sub_epi8(x, a);
        case FILTER_UP: return _mm_sub_epi8(x, b);
        case FILTER_AVERAGE: return _mm_sub_epi8(x, average(a, b));
        case FILTER_PAETH: return _mm_sub_epi8(x, paeth(a, b, TOP ? b : load(above + i - 3)));
        default: return x;
        }
    }

    // Each residual's size as a signed byte, summed into the two halves of acc.
    static __m128i add_sizes(__m128i acc, __m128i r)
    {
        const __m128i size = _mm_min_epu8(r, _mm_sub_epi8(_mm_setzero_si128(), r));
        return _mm_add_epi64(acc, _mm_sad_epu8(size, _mm_setzero_si128()));
    }

    static uint32_t total(__m128i acc)
    {
        return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    }

    template <bool TOP> static uint8_t choose(const uint8_t* row, const uint8_t* above, size_t width)
    {
        __m128i none = _mm_setzero_si128(), sub = none, up = none, avg = none, pae = none;
        const size_t end = estimate_end(width);
        for (size_t i = 3; i < end; i += ESTIMATE_STRIDE) {
            none = add_sizes(none, filtered<FILTER_NONE, TOP>(row, above, i));
            sub = add_sizes(sub, filtered<FILTER_SUB, TOP>(row, above, i));
            up = add_sizes(up, filtered<FILTER_UP, TOP>(row, above, i));
            avg = add_sizes(avg, filtered<FILTER_AVERAGE, TOP>(row, above, i));
            pae = add_sizes(pae, filtered<FILTER_PAETH, TOP>(row, above, i));
        }
        const uint32_t cost[FILTER_TYPES] = {total(none), total(sub), total(up), total(avg), total(pae)};
        return cheapest_filter(cost);
    }

    // The row filtered by F as scanline_of does it: the first pixel and the
    // tail byte by byte, five pixels a step between, turned to RGB.
    template <uint8_t F, bool TOP> static void filter_row(const uint8_t* row, const uint8_t* above, size_t width,
                                                          uint8_t* line)
    {
        const __m128i rgb = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        const size_t n = 3 * width;
        filter_pixels(F, row, above, 0, 1, line);
        size_t x = 3;
        for (; x + 16 <= n; x += 15)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1 + x),
                             _mm_shuffle_epi8(filtered<F, TOP>(row, above, x), rgb));
        filter_pixels(F, row, above, x / 3, width, line);
    }

    template <bool TOP> static void chosen_of(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        const uint8_t f = choose<TOP>(row, above, width);
        line[0] = f;
        switch (f) {
        case FILTER_SUB: filter_row<FILTER_SUB, TOP>(row, above, width, line); break;
        case FILTER_UP: filter_row<FILTER_UP, TOP>(row, above, width, line); break;
        case FILTER_AVERAGE: filter_row<FILTER_AVERAGE, TOP>(row, above, width, line); break;
        case FILTER_PAETH: filter_row<FILTER_PAETH, TOP>(row, above, width, line); break;
        default: filter_row<FILTER_NONE, TOP>(row, above, width, line); break;
        }
    }

    static void chosen_scanline(const uint8_t* row, const uint8_t* above, size_t width, uint8_t* line)
    {
        if (above)
            chosen_of<false>(row, above, width, line);
        else
            chosen_of<true>(row, above, width, line);
    }

    static uint32_t equal_mask(const uint8_t* p)
    {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, back)));
    }

    // A 64-bit buffer in an xmm register with fewer than 8 bits waiting:
    // up to 56 bits a put (four literals, mostly), one 8-byte store, the
    // whole bytes shifted out. A uint64_t in a 32-bit build would live in
    // two registers and cost shifts across them.
    struct Bits {
        __m128i buffer;
        uint32_t pending;
        uint8_t* out;

        explicit Bits(BitState start)
            : buffer(_mm_cvtsi32_si128(static_cast<int>(start.bits))), pending(start.count), out(start.out)
        {
        }

        static __m128i word(uint32_t v) { return _mm_cvtsi32_si128(static_cast<int>(v)); }

        void put(__m128i code, uint32_t bits)
        {
            buffer = _mm_or_si128(buffer, _mm_sll_epi64(code, word(pending)));
            pending += bits;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), buffer);
            out += pending >> 3;
            buffer = _mm_srl_epi64(buffer, word(pending & ~7u));
            pending &= 7;
        }

        void literals(const uint8_t* p, size_t n) { pack_literals(this, p, p + n); }
        void match(size_t length) { put(word(deflate_match_code[length]), deflate_match_bits[length]); }
        BitState state() const { return {out, static_cast<uint32_t>(_mm_cvtsi128_si32(buffer)), pending}; }
    };

    // Four literals, as the pairs low and high, in one put where they fit.
    static void put_four(Bits* bits, uint32_t low, uint32_t high)
    {
        const uint32_t low_bits = deflate_pair_bits[low];
        const uint32_t both = low_bits + deflate_pair_bits[high];
        const __m128i low_code = Bits::word(deflate_pair_code[low]);
        const __m128i high_code = Bits::word(deflate_pair_code[high]);
        if (both <= 56) {
            bits->put(_mm_or_si128(low_code, _mm_sll_epi64(high_code, Bits::word(low_bits))), both);
        } else {
            bits->put(low_code, low_bits);
            bits->put(high_code, both - low_bits);
        }
    }

    // The hot loop, in a function of its own with the writer's state in
    // locals: inlined into the row loop, a 32-bit build runs out of
    // registers and keeps out and p on the stack.
    __attribute__((noinline)) static void pack_literals(Bits* state, const uint8_t* p, const uint8_t* end)
    {
        Bits bits = *state;
        // Eight literals a put where their codes fit 56 bits (the short
        // codes of most photos' residuals), halving the puts' chain.
        for (; end - p >= 8; p += 8) {
            uint32_t four[2];
            memcpy(four, p, 8);
            const uint32_t a = four[0] & 0xFFFF, b = four[0] >> 16, c = four[1] & 0xFFFF, d = four[1] >> 16;
            const uint32_t a_bits = deflate_pair_bits[a], c_bits = deflate_pair_bits[c];
            const uint32_t low_bits = a_bits + deflate_pair_bits[b];
            const uint32_t high_bits = c_bits + deflate_pair_bits[d];
            if (low_bits + high_bits <= 56) {
                const __m128i low = _mm_or_si128(Bits::word(deflate_pair_code[a]),
                                                 _mm_sll_epi64(Bits::word(deflate_pair_code[b]), Bits::word(a_bits)));
                const __m128i high = _mm_or_si128(Bits::word(deflate_pair_code[c]),
                                                  _mm_sll_epi64(Bits::word(deflate_pair_code[d]), Bits::word(c_bits)));
                bits.put(_mm_or_si128(low, _mm_sll_epi64(high, Bits::word(low_bits))), low_bits + high_bits);
                continue;
            }
            put_four(&bits, a, b);
            put_four(&bits, c, d);
        }
        for (; end - p >= 4; p += 4) {
            uint32_t four;
            memcpy(&four, p, 4);
            put_four(&bits, four & 0xFFFF, four >> 16);
        }
        for (; p < end; ++p)
            bits.put(Bits::word(deflate_literal_code[*p]), deflate_literal_bits[*p]);
        *state = bits;
    }
};

// Entered from code built for any x86, whose stack may be aligned to 4
// bytes only: realign it for the vector spills.
__attribute__((force_align_arg_pointer)) void simd_scanlines(const HostRows& frame, size_t first_row,
                                                             size_t end_row, uint8_t* filtered)
{
    scanlines<SimdKernel>(frame, first_row, end_row, filtered);
}

__attribute__((force_align_arg_pointer)) void simd_sample(const HostRows& frame, uint8_t* line,
                                                          DeflateSample* sample)
{
    sample_rows<SimdKernel>(frame, line, sample);
}

__attribute__((force_align_arg_pointer)) size_t simd_encode(const HostRows& frame, const EncodeJob& job,
                                                          BitState* state, uint8_t* line, uint32_t* adler)
{
    return encode_rows<SimdKernel>(frame, job, state, line, adler);
}

}  // namespace

const KernelSet simd_kernels = {simd_scanlines, simd_sample, simd_encode};
