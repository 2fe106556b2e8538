#include "reader/pixels/row_converters.h"

#include "common/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace row_pipeline {

#if defined(__i386__) || defined(__x86_64__)
namespace {

// The common layouts four pixels at a time. Loads and stores stay inside
// the row: 3-byte layouts take their last four pixels from 16 bytes that
// end at the twelfth, and leftovers go to the plain loop.
#define SSSE3 __attribute__((target("ssse3")))

SSSE3 inline __m128i opaque_alpha() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }

// 3-byte pixels in the byte order given by first/third (0 and 2: as
// stored; 2 and 0: swapped), 16 at a time.
template <int First, int Third, PixelLayout Layout>
SSSE3 void convert_row_3(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop)
{
    const __m128i spread = _mm_setr_epi8(First, 1, Third, -1, 3 + First, 4, 3 + Third, -1, 6 + First, 7, 6 + Third,
                                         -1, 9 + First, 10, 9 + Third, -1);
    const __m128i spread_high = _mm_setr_epi8(4 + First, 5, 4 + Third, -1, 7 + First, 8, 7 + Third, -1, 10 + First,
                                              11, 10 + Third, -1, 13 + First, 14, 13 + Third, -1);
    const __m128i alpha = opaque_alpha();
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16, src += 48, dst += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_shuffle_epi8(b, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_shuffle_epi8(c, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48),
                         _mm_or_si128(_mm_shuffle_epi8(d, spread_high), alpha));
    }
    convert_row_plain<Layout>(src, dst, width - x, backdrop);
}

// Four BGRA pixels of straight alpha composited over the backdrop b (given
// as 16-bit B, G, R, 0 twice), all in 16-bit lanes. The plain loop's
// c * a + b * (255 - a) + 127 is (c - b) * a + (255 * b + 127): one
// multiply for the blend, and as the sum lies in [0, 65152] the wrapping 16-bit lanes
// hold it exactly though (c - b) * a alone does not fit. y / 255 is
// (y * 0x8081) >> 23 for every such y (the native tests check every c and
// a over several backdrops), so the result is the plain loop's to the bit.
SSSE3 inline __m128i composite_4(__m128i v, __m128i backdrop, __m128i bias)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i reciprocal = _mm_set1_epi16(static_cast<short>(0x8081));
    // Each pixel's alpha in the four 16-bit lanes of its channels.
    const __m128i alpha_low = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m128i alpha_high = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const __m128i colour[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    const __m128i alpha[2] = {_mm_shuffle_epi8(v, alpha_low), _mm_shuffle_epi8(v, alpha_high)};
    __m128i out[2];
    for (int i = 0; i < 2; ++i) {
        const __m128i y = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(colour[i], backdrop), alpha[i]), bias);
        out[i] = _mm_srli_epi16(_mm_mulhi_epu16(y, reciprocal), 7);
    }
    return _mm_or_si128(_mm_packus_epi16(out[0], out[1]), opaque_alpha());
}

// 4-byte pixels four at a time: the colour bytes reordered to BGR where
// Swap says, straight alpha composited where Straight says (skipped for
// four opaque pixels), the alpha byte set to 255.
template <bool Swap, bool Straight, PixelLayout Layout>
SSSE3 void convert_row_4(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i alpha = opaque_alpha();
    const __m128i back = _mm_setr_epi16(static_cast<short>(backdrop[0]), static_cast<short>(backdrop[1]),
                                        static_cast<short>(backdrop[2]), 0, static_cast<short>(backdrop[0]),
                                        static_cast<short>(backdrop[1]), static_cast<short>(backdrop[2]), 0);
    const __m128i bias = _mm_add_epi16(_mm_mullo_epi16(back, _mm_set1_epi16(255)), _mm_set1_epi16(127));
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, src += 16, dst += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        if (Swap)
            v = _mm_shuffle_epi8(v, order);
        if (Straight && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xFFFF)
            v = composite_4(v, back, bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(v, alpha));
    }
    convert_row_plain<Layout>(src, dst, width - x, backdrop);
}

}  // namespace

void add_ssse3_converters(RowConverters* c)
{
    if (cpu_has(CPU_SSSE3)) {
        c->of[PIXELS_BGR24] = convert_row_3<0, 2, PIXELS_BGR24>;
        c->of[PIXELS_RGB24] = convert_row_3<2, 0, PIXELS_RGB24>;
        c->of[PIXELS_BGRX32] = convert_row_4<false, false, PIXELS_BGRX32>;
        c->of[PIXELS_BGRA32] = convert_row_4<false, true, PIXELS_BGRA32>;
        c->of[PIXELS_RGBA32] = convert_row_4<true, true, PIXELS_RGBA32>;
    }
}
#else
void add_ssse3_converters(RowConverters*) {}
#endif

}  // namespace row_pipeline
