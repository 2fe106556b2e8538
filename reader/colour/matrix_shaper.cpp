#include "reader/colour/matrix_shaper.h"

#include <math.h>
#include <string.h>

#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#define MATRIX_SHAPER_X86
#include <emmintrin.h>
#endif

namespace {

constexpr double ONE = 1 << MATRIX_SHAPER_FRACTION_BITS;
constexpr int INDEX_SHIFT = MATRIX_SHAPER_FRACTION_BITS - MATRIX_SHAPER_ENCODE_BITS;
constexpr int32_t INDEX_MAX = 1 << MATRIX_SHAPER_ENCODE_BITS;
// A share of at most 16 in linear light is 2^28; three of them and the
// rounding stay below 2^30, well inside an int32_t.
constexpr double SHARE_LIMIT = 1 << 28;

// The sum carries the rounding half already (in the blue shares).
int32_t encode_index(int32_t sum)
{
    const int32_t index = sum >> INDEX_SHIFT;
    return index < 0 ? 0 : index > INDEX_MAX ? INDEX_MAX : index;
}

}  // namespace

bool matrix_shaper_build(const double linear[3][256], const double matrix[3][3], const double offset[3],
                         const double rounds_up[255], MatrixShaperTables* tables)
{
    for (int k = 0; k < 3; ++k)
        if (!(fabs(offset[k]) * ONE <= SHARE_LIMIT))
            return false;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            for (int k = 0; k < 3; ++k) {
                double share = matrix[k][c] * linear[c][v] * ONE;
                if (c == 0)
                    share += offset[k] * ONE;
                if (!(fabs(share) <= SHARE_LIMIT))
                    return false;
                // Blue's shares carry the half that rounds the sum to an index.
                const int32_t half = c == 2 ? 1 << (INDEX_SHIFT - 1) : 0;
                tables->share[c][v][k] = static_cast<int32_t>(lround(share)) + half;
            }
            tables->share[c][v][3] = 0;
        }
    }
    for (int level = 0; level < 255; ++level)
        if (!(rounds_up[level] == rounds_up[level]) || (level > 0 && !(rounds_up[level] > rounds_up[level - 1])))
            return false;
    // Every entry is the level its linear light rounds to: 255 thresholds
    // walked once, where evaluating the curve would cost 2^14 powers.
    int level = 0;
    for (uint32_t i = 0; i < MATRIX_SHAPER_ENCODE_SIZE; ++i) {
        const double light = static_cast<double>(i) / (MATRIX_SHAPER_ENCODE_SIZE - 1);
        while (level < 255 && rounds_up[level] <= light)
            ++level;
        tables->encode[i] = static_cast<uint8_t>(level);
    }
    return true;
}

namespace {

void row_plain(const MatrixShaperTables& tables, const uint8_t* in, uint8_t* out, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        uint32_t pixel;
        memcpy(&pixel, in, 4);
        const int32_t* blue = tables.share[2][pixel & 0xFF];
        const int32_t* green = tables.share[1][pixel >> 8 & 0xFF];
        const int32_t* red = tables.share[0][pixel >> 16 & 0xFF];
        // Every load before the one store: out may alias anything.
        const uint32_t b = tables.encode[encode_index(red[2] + green[2] + blue[2])];
        const uint32_t g = tables.encode[encode_index(red[1] + green[1] + blue[1])];
        const uint32_t r = tables.encode[encode_index(red[0] + green[0] + blue[0])];
        pixel = (pixel & 0xFF000000u) | r << 16 | g << 8 | b;
        memcpy(out, &pixel, 4);
    }
}

#ifdef MATRIX_SHAPER_X86
// A pixel's three shares added as one vector (loaded unaligned: the heap
// promises 8 bytes), rounded and shifted to the encode table's index.
__attribute__((target("sse2"))) __m128i sums(const MatrixShaperTables& tables, uint32_t pixel)
{
    const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.share[0][pixel >> 16 & 0xFF]));
    const __m128i green = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.share[1][pixel >> 8 & 0xFF]));
    const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.share[2][pixel & 0xFF]));
    // The rounding half is in the blue shares already.
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(red, green), blue), INDEX_SHIFT);
}

// Two pixels' colour bytes from the indices of R, G, B of each (lanes 0-2
// and 4-6), the fourth bytes left alone.
__attribute__((target("sse2"))) inline void put_pair(__m128i index, const uint8_t* encode, uint8_t* out)
{
    out[0] = encode[_mm_extract_epi16(index, 2)];
    out[1] = encode[_mm_extract_epi16(index, 1)];
    out[2] = encode[_mm_extract_epi16(index, 0)];
    out[4] = encode[_mm_extract_epi16(index, 6)];
    out[5] = encode[_mm_extract_epi16(index, 5)];
    out[6] = encode[_mm_extract_epi16(index, 4)];
}

// Four pixels a step. In place the fourth bytes are already where they
// belong; otherwise they are copied.
template <bool InPlace>
__attribute__((target("sse2"))) void rows_sse2(const MatrixShaperTables& tables, const uint8_t* in, uint8_t* out,
                                               uint32_t width)
{
    const __m128i low = _mm_setzero_si128(), high = _mm_set1_epi16(INDEX_MAX);
    const uint8_t* encode = tables.encode;
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        uint32_t p[4];
        memcpy(p, in, 16);
        // Sums beyond int16 saturate in the pack, then clamp like the rest.
        __m128i first = _mm_packs_epi32(sums(tables, p[0]), sums(tables, p[1]));
        __m128i second = _mm_packs_epi32(sums(tables, p[2]), sums(tables, p[3]));
        first = _mm_min_epi16(_mm_max_epi16(first, low), high);
        second = _mm_min_epi16(_mm_max_epi16(second, low), high);
        // Byte stores: every load of the step is done before them.
        put_pair(first, encode, out);
        put_pair(second, encode, out + 8);
        if (!InPlace) {
            out[3] = static_cast<uint8_t>(p[0] >> 24);
            out[7] = static_cast<uint8_t>(p[1] >> 24);
            out[11] = static_cast<uint8_t>(p[2] >> 24);
            out[15] = static_cast<uint8_t>(p[3] >> 24);
        }
    }
    row_plain(tables, in, out, width - x);
}

void row_sse2(const MatrixShaperTables& tables, const uint8_t* in, uint8_t* out, uint32_t width)
{
    if (in == out)
        rows_sse2<true>(tables, in, out, width);
    else
        rows_sse2<false>(tables, in, out, width);
}
#endif

}  // namespace

MatrixShaperRow matrix_shaper_pass()
{
#ifdef MATRIX_SHAPER_X86
    if (cpu_has(CPU_SSE2))
        return row_sse2;
#endif
    return row_plain;
}
