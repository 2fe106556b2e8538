#include "reader/pixels/pixel_turn.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

bool mirrors_rows(int orientation) { return orientation == 2 || orientation == 3; }

// Orientations whose upright rows run from the stored picture's last row up.
bool flips_rows(int orientation) { return orientation == 3 || orientation == 4; }

// Where the upright picture's top-left pixel is stored, and how far (in
// bytes) one step right and one step down in the upright picture moves
// through the stored rows.
struct Walk {
    ptrdiff_t origin, right, down;
};

Walk walk_for(int orientation, uint32_t width, uint32_t height, ptrdiff_t pixel, ptrdiff_t stride)
{
    const ptrdiff_t last_column = static_cast<ptrdiff_t>(width - 1) * pixel;
    const ptrdiff_t last_row = static_cast<ptrdiff_t>(height - 1) * stride;
    switch (orientation) {
    case 2: return {last_column, -pixel, stride};                 // mirrored left to right
    case 3: return {last_row + last_column, -pixel, -stride};     // upside down
    case 4: return {last_row, pixel, -stride};                    // mirrored top to bottom
    case 5: return {0, stride, pixel};                            // mirrored along the main diagonal
    case 6: return {last_row, -stride, pixel};                    // needs a quarter turn clockwise
    case 7: return {last_row + last_column, -stride, -pixel};     // mirrored along the other diagonal
    case 8: return {last_column, stride, -pixel};                 // needs a quarter turn anticlockwise
    default: return {0, pixel, stride};                           // as stored
    }
}

uint32_t over_backdrop(uint32_t colour, uint32_t alpha, uint32_t backdrop)
{
    return (colour * alpha + backdrop * (255 - alpha) + 127) / 255;
}

uint32_t composite(uint32_t b, uint32_t g, uint32_t r, uint32_t alpha, const uint32_t* backdrop)
{
    if (alpha == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    return 0xFF000000u | over_backdrop(r, alpha, backdrop[2]) << 16 | over_backdrop(g, alpha, backdrop[1]) << 8 |
           over_backdrop(b, alpha, backdrop[0]);
}

// 16 bits to 8, rounded: v / 257 to the nearest (no value lies half way).
uint32_t round_to_8(uint16_t v) { return (static_cast<uint32_t>(v) + 128) / 257; }

// The ink of one channel and black over white paper, as Pillow converts
// CMYK: (255 - k) less the channel's share of it, rounded as x / 255.
uint32_t ink_to_light(uint32_t ink, uint32_t light_left)
{
    const uint32_t t = ink * light_left + 128;
    return light_left - (((t >> 8) + t) >> 8);
}

// One stored pixel as opaque BGRA in a little-endian word.
template <PixelLayout Layout> struct Pixel;

template <> struct Pixel<PIXELS_BGR24> {
    static constexpr size_t bytes = 3;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};

template <> struct Pixel<PIXELS_BGRX32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        return v | 0xFF000000u;
    }
};

template <> struct Pixel<PIXELS_BGRA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        if (v >> 24 == 255)
            return v;
        return composite(v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24, backdrop);
    }
};

template <> struct Pixel<PIXELS_OPAQUE_BGRA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
};

template <> struct Pixel<PIXELS_RGB24> {
    static constexpr size_t bytes = 3;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

template <> struct Pixel<PIXELS_RGBA32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        return composite(p[2], p[1], p[0], p[3], backdrop);
    }
};

template <> struct Pixel<PIXELS_RGBA64> {
    static constexpr size_t bytes = 8;
    static uint32_t opaque(const uint8_t* p, const uint32_t* backdrop)
    {
        uint16_t s[4];
        memcpy(s, p, 8);
        return composite(round_to_8(s[2]), round_to_8(s[1]), round_to_8(s[0]), round_to_8(s[3]), backdrop);
    }
};

template <> struct Pixel<PIXELS_CMYK32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        const uint32_t light_left = 255 - p[3];
        return 0xFF000000u | ink_to_light(p[0], light_left) << 16 | ink_to_light(p[1], light_left) << 8 |
               ink_to_light(p[2], light_left);
    }
};

template <> struct Pixel<PIXELS_INVERTED_CMYK32> {
    static constexpr size_t bytes = 4;
    static uint32_t opaque(const uint8_t* p, const uint32_t*)
    {
        const uint32_t light_left = p[3];
        return 0xFF000000u | ink_to_light(255u - p[0], light_left) << 16 |
               ink_to_light(255u - p[1], light_left) << 8 | ink_to_light(255u - p[2], light_left);
    }
};

// One stored pixel as the colour conversion reads it: straight (not
// composited) 4-byte colour in the conversion's channel order, or CMYK as
// stored.
void to_colour_input(PixelLayout layout, const uint8_t* p, uint8_t* out, bool red_first)
{
    uint8_t r, g, b, a = 255;
    switch (layout) {
    case PIXELS_BGR24: b = p[0], g = p[1], r = p[2]; break;
    case PIXELS_BGRX32: b = p[0], g = p[1], r = p[2]; break;
    case PIXELS_BGRA32:
    case PIXELS_OPAQUE_BGRA32: b = p[0], g = p[1], r = p[2], a = p[3]; break;
    case PIXELS_RGB24: r = p[0], g = p[1], b = p[2]; break;
    case PIXELS_RGBA32: r = p[0], g = p[1], b = p[2], a = p[3]; break;
    case PIXELS_RGBA64: {
        uint16_t s[4];
        memcpy(s, p, 8);
        r = static_cast<uint8_t>(round_to_8(s[0])), g = static_cast<uint8_t>(round_to_8(s[1]));
        b = static_cast<uint8_t>(round_to_8(s[2])), a = static_cast<uint8_t>(round_to_8(s[3]));
        break;
    }
    default: memcpy(out, p, 4); return;   // CMYK as it is
    }
    out[0] = red_first ? r : b;
    out[1] = g;
    out[2] = red_first ? b : r;
    out[3] = a;
}

bool is_cmyk(PixelLayout layout) { return layout == PIXELS_CMYK32 || layout == PIXELS_INVERTED_CMYK32; }

// The layout of rows the conversion has gone over where they lie: the
// same, but CMYK has become opaque B, G, R.
PixelLayout converted_layout(PixelLayout layout)
{
    return is_cmyk(layout) ? PIXELS_OPAQUE_BGRA32 : layout;
}

// Whether rows of the layout are what the conversion reads, as they lie.
bool converts_as_stored(PixelLayout layout, bool red_first)
{
    if (is_cmyk(layout))
        return true;
    if (layout == PIXELS_RGBA32)
        return red_first;
    return !red_first && (layout == PIXELS_BGRX32 || layout == PIXELS_BGRA32 || layout == PIXELS_OPAQUE_BGRA32);
}

// Calls F::template run<Layout>(args...) for the layout's own type.
template <typename F, typename... Args> void for_layout(PixelLayout layout, Args&&... args)
{
    switch (layout) {
    case PIXELS_BGR24: F::template run<PIXELS_BGR24>(args...); break;
    case PIXELS_BGRX32: F::template run<PIXELS_BGRX32>(args...); break;
    case PIXELS_BGRA32: F::template run<PIXELS_BGRA32>(args...); break;
    case PIXELS_OPAQUE_BGRA32: F::template run<PIXELS_OPAQUE_BGRA32>(args...); break;
    case PIXELS_RGB24: F::template run<PIXELS_RGB24>(args...); break;
    case PIXELS_RGBA32: F::template run<PIXELS_RGBA32>(args...); break;
    case PIXELS_RGBA64: F::template run<PIXELS_RGBA64>(args...); break;
    case PIXELS_CMYK32: F::template run<PIXELS_CMYK32>(args...); break;
    case PIXELS_INVERTED_CMYK32: F::template run<PIXELS_INVERTED_CMYK32>(args...); break;
    default: break;
    }
}

// One row converted left to right into the handle's layout; dst may be
// src itself for layouts of 4 bytes a pixel.
using ConvertRow = void (*)(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop);

template <PixelLayout Layout>
void convert_row_plain(const uint8_t* src, uint8_t* dst, uint32_t width, const uint32_t* backdrop)
{
    for (uint32_t x = 0; x < width; ++x, src += Pixel<Layout>::bytes, dst += 4) {
        const uint32_t pixel = Pixel<Layout>::opaque(src, backdrop);
        memcpy(dst, &pixel, 4);
    }
}

#if defined(__i386__) || defined(__x86_64__)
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

bool cpu_has_ssse3()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}
#endif

// The fastest row conversion this processor runs, per layout.
struct RowConverters {
    ConvertRow of[PIXEL_LAYOUTS];
};

RowConverters plain_converters()
{
    return {{convert_row_plain<PIXELS_BGR24>, convert_row_plain<PIXELS_BGRX32>, convert_row_plain<PIXELS_BGRA32>,
             convert_row_plain<PIXELS_OPAQUE_BGRA32>, convert_row_plain<PIXELS_RGB24>,
             convert_row_plain<PIXELS_RGBA32>, convert_row_plain<PIXELS_RGBA64>, convert_row_plain<PIXELS_CMYK32>,
             convert_row_plain<PIXELS_INVERTED_CMYK32>}};
}

RowConverters best_converters()
{
    RowConverters c = plain_converters();
#if defined(__i386__) || defined(__x86_64__)
    if (cpu_has_ssse3()) {
        c.of[PIXELS_BGR24] = convert_row_3<0, 2, PIXELS_BGR24>;
        c.of[PIXELS_RGB24] = convert_row_3<2, 0, PIXELS_RGB24>;
        c.of[PIXELS_BGRX32] = convert_row_4<false, false, PIXELS_BGRX32>;
        c.of[PIXELS_BGRA32] = convert_row_4<false, true, PIXELS_BGRA32>;
        c.of[PIXELS_RGBA32] = convert_row_4<true, true, PIXELS_RGBA32>;
    }
#endif
    return c;
}

bool simd_allowed = true;
bool converters_chosen = false;
RowConverters converters;

// Chosen on first use: a plain flag, not a guarded static, as every thread
// would choose the same.
const RowConverters& row_converters()
{
    if (!converters_chosen) {
        converters = simd_allowed ? best_converters() : plain_converters();
        converters_chosen = true;
    }
    return converters;
}

// A turn that swaps the sides reads down a column for every row it writes;
// squares of this many pixels keep both within the cache.
constexpr uint32_t TILE = 32;

// Room in a staging strip to start its first row 16 bytes past a 32-byte
// boundary, wherever the heap put the strip.
constexpr size_t STRIP_SLACK = 48;

// The part of the upright picture that stored rows [first, first + count)
// fill, and where in memory stored row `first` lies: the source offsets of
// the walk are taken relative to it.
struct Region {
    uint32_t x0, x1, y0, y1;    // upright columns [x0, x1), rows [y0, y1)
    ptrdiff_t base;             // walk offset of stored row `first`
};

Region region_for(int orientation, uint32_t width, uint32_t height, uint32_t first, uint32_t count,
                  ptrdiff_t stride)
{
    Region r;
    // Upright positions that come from stored rows: rows unless the sides swap.
    const bool from_last = flips_rows(orientation) || orientation == 6 || orientation == 7;
    const uint32_t lo = from_last ? height - first - count : first;
    if (swaps_sides(orientation)) {
        r.x0 = lo;
        r.x1 = lo + count;
        r.y0 = 0;
        r.y1 = width;
    } else {
        r.x0 = 0;
        r.x1 = width;
        r.y0 = lo;
        r.y1 = lo + count;
    }
    r.base = static_cast<ptrdiff_t>(first) * stride;
    return r;
}

// Writes the upright region from stored rows whose first (row `first`)
// lies at rows: every source offset is inside the batch's rows.
struct CopyRegion {
    template <PixelLayout Layout>
    static void run(const RowSink* sink, const uint8_t* rows, ptrdiff_t stride, uint32_t first, uint32_t count)
    {
        uint32_t out_width = 0, out_height = 0;
        upright_size(sink->orientation, sink->width, sink->height, &out_width, &out_height);
        const Walk walk = walk_for(sink->orientation, sink->width, sink->height,
                                   static_cast<ptrdiff_t>(Pixel<Layout>::bytes), stride);
        const Region region = region_for(sink->orientation, sink->width, sink->height, first, count, stride);
        const uint32_t back[3] = {sink->backdrop[0], sink->backdrop[1], sink->backdrop[2]};
        const size_t out_row = static_cast<size_t>(out_width) * 4;
        // Stored rows read along are copied whole; a column walk goes in tiles.
        const bool along_rows = !swaps_sides(sink->orientation);
        if (along_rows && !mirrors_rows(sink->orientation)) {
            const ConvertRow convert = row_converters().of[Layout];
            for (uint32_t y = region.y0; y < region.y1; ++y)
                convert(rows + (walk.origin + static_cast<ptrdiff_t>(y) * walk.down - region.base),
                        sink->pixels + static_cast<size_t>(out_height - 1 - y) * out_row, out_width, back);
            return;
        }
        const uint32_t tile_w = along_rows ? out_width : TILE;
        const uint32_t tile_h = along_rows ? 1 : TILE;
        for (uint32_t ty = region.y0; ty < region.y1; ty += tile_h) {
            const uint32_t y_end = region.y1 - ty < tile_h ? region.y1 : ty + tile_h;
            for (uint32_t tx = region.x0; tx < region.x1; tx += tile_w) {
                const uint32_t x_end = region.x1 - tx < tile_w ? region.x1 : tx + tile_w;
                for (uint32_t y = ty; y < y_end; ++y) {
                    // The upright picture's row y is the pixels' row out_height - 1 - y.
                    uint8_t* to = sink->pixels + static_cast<size_t>(out_height - 1 - y) * out_row +
                                  static_cast<size_t>(tx) * 4;
                    ptrdiff_t from = walk.origin + static_cast<ptrdiff_t>(y) * walk.down +
                                     static_cast<ptrdiff_t>(tx) * walk.right - region.base;
                    for (uint32_t x = tx; x < x_end; ++x, from += walk.right, to += 4) {
                        const uint32_t pixel = Pixel<Layout>::opaque(rows + from, back);
                        memcpy(to, &pixel, 4);
                    }
                }
            }
        }
    }
};

// Rows written straight into the handle's own rows, fixed where they lie:
// each pixel converted in place, and mirrored by swapping ends when the
// turn asks for it.
struct FixInPlace {
    template <PixelLayout Layout>
    static void run(const RowSink* sink, const RowBatch* batch)
    {
        const bool mirror = mirrors_rows(sink->orientation);
        if (Layout == PIXELS_OPAQUE_BGRA32 && !mirror)
            return;  // already the handle's own
        const uint32_t back[3] = {sink->backdrop[0], sink->backdrop[1], sink->backdrop[2]};
        const uint32_t width = sink->width;
        for (uint32_t i = 0; i < batch->count; ++i) {
            uint8_t* row = batch->first + static_cast<ptrdiff_t>(i) * batch->stride;
            if (!mirror) {
                row_converters().of[Layout](row, row, width, back);
                continue;
            }
            for (uint32_t a = 0, b = width - 1; a <= b && b < width; ++a, --b) {
                const uint32_t left = Pixel<Layout>::opaque(row + a * 4, back);
                const uint32_t right = Pixel<Layout>::opaque(row + b * 4, back);
                memcpy(row + a * 4, &right, 4);
                memcpy(row + b * 4, &left, 4);
            }
        }
    }
};

// |stride| covers a row and every offset of `count` rows fits a ptrdiff_t.
bool rows_fit(ptrdiff_t stride, size_t row_bytes, uint32_t count)
{
    if (stride == PTRDIFF_MIN || row_bytes > static_cast<size_t>(PTRDIFF_MAX))
        return false;
    const size_t reach = static_cast<size_t>(stride < 0 ? -stride : stride);
    size_t span = 0;
    return reach >= row_bytes && !__builtin_mul_overflow(reach, static_cast<size_t>(count - 1), &span) &&
           !__builtin_add_overflow(span, row_bytes, &span) && span <= static_cast<size_t>(PTRDIFF_MAX);
}

bool rows_inside(const RowSink* sink, uint32_t first_row, uint32_t count)
{
    return sink->pixels && count > 0 && first_row < sink->height && count <= sink->height - first_row;
}

}  // namespace

size_t pixel_layout_bytes(PixelLayout layout)
{
    switch (layout) {
    case PIXELS_BGR24:
    case PIXELS_RGB24: return 3;
    case PIXELS_RGBA64: return 8;
    case PIXELS_BGRX32:
    case PIXELS_BGRA32:
    case PIXELS_OPAQUE_BGRA32:
    case PIXELS_RGBA32:
    case PIXELS_CMYK32:
    case PIXELS_INVERTED_CMYK32: return 4;
    default: return 0;
    }
}

void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height)
{
    const bool swap = swaps_sides(orientation);
    *upright_width = swap ? height : width;
    *upright_height = swap ? width : height;
}

bool row_sink_init(RowSink* sink, uint8_t* pixels, size_t pixels_size, uint32_t width, uint32_t height,
                   int orientation, const uint8_t backdrop[4])
{
    *sink = RowSink{};
    size_t count = 0, bytes = 0;
    if (!pixels || !backdrop || width == 0 || height == 0 ||
        __builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &count) ||
        __builtin_mul_overflow(count, static_cast<size_t>(4), &bytes) || bytes > pixels_size ||
        !rows_fit(static_cast<ptrdiff_t>(width) * 4, static_cast<size_t>(width) * 4, height))
        return false;
    *sink = RowSink{pixels, width, height, orientation, {backdrop[0], backdrop[1], backdrop[2], 255}, nullptr, 0,
                    RowColour{}, nullptr};
    return true;
}

bool row_sink_rows(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, RowBatch* batch)
{
    const size_t pixel = pixel_layout_bytes(layout);
    if (!rows_inside(sink, first_row, count) || pixel == 0)
        return false;
    const size_t row_bytes = static_cast<size_t>(sink->width) * pixel;
    // A strip's worth of rows whose colour is converted goes through the
    // strip, so that the conversion finds them in the cache; a whole picture
    // would not stay there and is converted where it lies.
    const bool colour_in_cache = sink->colour.convert && count <= SINK_STRIP_ROWS;
    if (pixel == 4 && !swaps_sides(sink->orientation) && !colour_in_cache) {
        // Stored row y is upright row y (or height - 1 - y), which lies
        // that many rows from the top of the bottom-up pixels.
        const ptrdiff_t out_row = static_cast<ptrdiff_t>(row_bytes);
        const uint32_t upright_row = flips_rows(sink->orientation) ? sink->height - 1 - first_row : first_row;
        uint8_t* first = sink->pixels + static_cast<size_t>(sink->height - 1 - upright_row) * row_bytes;
        *batch = RowBatch{first, flips_rows(sink->orientation) ? out_row : -out_row, first_row, count, layout, true};
        return true;
    }
    // The strip's rows start 16 bytes past a 32-byte boundary: libjpeg-turbo
    // writes rows that start on one with non-temporal stores, which go past
    // the cache to memory, where the turn or conversion would fetch them back.
    size_t stride = 0, bytes = 0;
    if (__builtin_add_overflow(row_bytes, static_cast<size_t>(31), &stride))
        return false;
    stride = stride / 32 * 32;
    if (__builtin_mul_overflow(stride, static_cast<size_t>(count), &bytes) ||
        __builtin_add_overflow(bytes, STRIP_SLACK, &bytes) || !rows_fit(static_cast<ptrdiff_t>(stride), row_bytes, count))
        return false;
    if (bytes > sink->staging_size) {
        void* grown = malloc(bytes);
        if (!grown)
            return false;
        free(sink->staging);
        sink->staging = static_cast<uint8_t*>(grown);
        sink->staging_size = bytes;
    }
    uint8_t* first = sink->staging + (STRIP_SLACK - reinterpret_cast<uintptr_t>(sink->staging) % 32);
    *batch = RowBatch{first, static_cast<ptrdiff_t>(stride), first_row, count, layout, false};
    return true;
}

namespace {

// Rows the conversion cannot take as they lie (another layout or order, or
// rows the sink must not write): a strip at a time in 4 bytes a pixel,
// converted, then turned into place from the strip.
bool put_through_colour(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                        ptrdiff_t stride)
{
    const size_t in_pixel = pixel_layout_bytes(layout);
    const size_t row_bytes = static_cast<size_t>(sink->width) * 4;
    if (!sink->colour_strip) {
        sink->colour_strip = static_cast<uint8_t*>(malloc(row_bytes * SINK_STRIP_ROWS));
        if (!sink->colour_strip)
            return false;
    }
    const bool red_first = sink->colour.red_first;
    // The strip holds straight colour in the conversion's order, or CMYK.
    const PixelLayout converted = is_cmyk(layout) ? PIXELS_OPAQUE_BGRA32 : red_first ? PIXELS_RGBA32 : PIXELS_BGRA32;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < SINK_STRIP_ROWS ? count - done : SINK_STRIP_ROWS;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* from = rows + static_cast<ptrdiff_t>(done + i) * stride;
            uint8_t* to = sink->colour_strip + i * row_bytes;
            for (uint32_t x = 0; x < sink->width; ++x)
                to_colour_input(layout, from + x * in_pixel, to + x * 4, red_first);
            sink->colour.convert(sink->colour.context, to, sink->width);
        }
        for_layout<CopyRegion>(converted, sink, sink->colour_strip, static_cast<ptrdiff_t>(row_bytes),
                               first_row + done, n);
        done += n;
    }
    return true;
}

}  // namespace

bool row_sink_commit(RowSink* sink, const RowBatch& batch)
{
    RowBatch placed = batch;
    if (sink->colour.convert) {
        if (!converts_as_stored(batch.layout, sink->colour.red_first))
            return put_through_colour(sink, batch.layout, batch.first_row, batch.count, batch.first, batch.stride);
        // The batch's rows are the decoder's, just written and still in
        // cache: converted where they lie, then fixed or turned as any other.
        for (uint32_t i = 0; i < batch.count; ++i)
            sink->colour.convert(sink->colour.context, batch.first + static_cast<ptrdiff_t>(i) * batch.stride,
                                 sink->width);
        placed.layout = converted_layout(batch.layout);
    }
    if (placed.in_place)
        for_layout<FixInPlace>(placed.layout, sink, &placed);
    else
        for_layout<CopyRegion>(placed.layout, sink, placed.first, placed.stride, placed.first_row, placed.count);
    return true;
}

bool row_sink_put(RowSink* sink, PixelLayout layout, uint32_t first_row, uint32_t count, const uint8_t* rows,
                  ptrdiff_t stride)
{
    const size_t pixel = pixel_layout_bytes(layout);
    if (!rows || pixel == 0 || !rows_inside(sink, first_row, count))
        return false;
    size_t row_bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(sink->width), pixel, &row_bytes) ||
        !rows_fit(stride, row_bytes, count))
        return false;
    if (sink->colour.convert)
        return put_through_colour(sink, layout, first_row, count, rows, stride);
    for_layout<CopyRegion>(layout, sink, rows, stride, first_row, count);
    return true;
}

void row_sink_release(RowSink* sink)
{
    free(sink->staging);
    free(sink->colour_strip);
    sink->staging = nullptr;
    sink->staging_size = 0;
    sink->colour_strip = nullptr;
    sink->colour = RowColour{};
}

bool copy_upright_bottom_up(const uint8_t* first_row, ptrdiff_t stride, PixelLayout layout, uint32_t width,
                            uint32_t height, int orientation, const uint8_t backdrop[4], uint8_t* out,
                            size_t out_size)
{
    RowSink sink;
    if (!row_sink_init(&sink, out, out_size, width, height, orientation, backdrop))
        return false;
    return row_sink_put(&sink, layout, 0, height, first_row, stride);
}

void pixel_turn_allow_simd(bool allowed)
{
    simd_allowed = allowed;
    converters_chosen = false;
}
