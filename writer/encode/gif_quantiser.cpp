/*
 * Reduces a true-colour frame to a small palette and dithers the frame onto it. gif_fit_palette
 * counts sampled pixels in a coarse colour histogram, keeps splitting the box of cells with the
 * largest squared error, and averages each final box into one colour. gif_map_frame then takes
 * every pixel to a near palette colour and spreads what was lost to its neighbours. Fitting must
 * come first, as mapping needs the finished palette; the shared GifQuantiser is scratch memory
 * that each step clears for itself.
 */
#include "writer/encode/gif_quantiser.h"

#include <string.h>

namespace {

constexpr int CELLS = 32;                   // 5 bits a channel in the histogram
constexpr uint64_t SAMPLE_PIXELS = 1 << 18;
constexpr uint16_t NO_INDEX = 0xFFFF;

// Red takes the top five bits, then green, then blue: (200, 100, 50) is 25 << 10 | 12 << 5 | 6.
// The loops over boxes rebuild the same index from cell coordinates, so the layouts must match.
int cell_of(int r, int g, int b)
{
    return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
}

// The value a histogram cell stands for in the split decisions.
uint64_t centre(int cell) { return static_cast<uint64_t>(cell) * 8 + 4; }

struct Box {
    uint8_t lo[3], hi[3];   // red, green, blue cells, inclusive
    double error;           // squared error of the box's pixels about their mean
    bool splits;            // holds two cells or more with pixels
    // Set by analyse only when splits is true.
    int axis, cut;          // the best split: cells lo..cut and cut+1..hi of axis
};

// Pixel count, sums and sums of squares per channel, enough to get a squared error without
// visiting the pixels again. Values 4 and 12 in one channel give q = 160 and s = 16, so 160 - 256
// / 2 = 32, which is 16 for each pixel about the mean of 8.
struct Moments {
    uint64_t n;
    uint64_t s[3];
    uint64_t q[3];
    void add(const Moments& m)
    {
        n += m.n;
        for (int c = 0; c < 3; ++c) {
            s[c] += m.s[c];
            q[c] += m.q[c];
        }
    }
    double error() const
    {
        if (n == 0)
            return 0;
        double e = 0;
        for (int c = 0; c < 3; ++c)
            e += static_cast<double>(q[c]) - static_cast<double>(s[c]) * static_cast<double>(s[c]) / n;
        return e;
    }
};

// The box's slices along each axis, its tight bounds, its error and its
// best split.
void analyse(const GifQuantiser* q, Box* box)
{
    Moments slices[3][CELLS] = {};
    for (int r = box->lo[0]; r <= box->hi[0]; ++r)
        for (int g = box->lo[1]; g <= box->hi[1]; ++g)
            for (int b = box->lo[2]; b <= box->hi[2]; ++b) {
                const int cell = r << 10 | g << 5 | b;
                const uint64_t n = q->count[cell];
                if (n == 0)
                    continue;
                const int at[3] = {r, g, b};
                for (int axis = 0; axis < 3; ++axis) {
                    Moments& m = slices[axis][at[axis]];
                    m.n += n;
                    for (int c = 0; c < 3; ++c) {
                        const uint64_t v = centre(at[c]);
                        m.s[c] += n * v;
                        m.q[c] += n * v * v;
                    }
                }
            }
    // Shrinking to the occupied slices comes before the search for a cut: with pixels in both end
    // slices, every cut leaves some on each side. A box down to one cell has no cut left, so
    // splits stays false.
    for (int axis = 0; axis < 3; ++axis) {
        int lo = box->lo[axis], hi = box->hi[axis];
        while (lo < hi && slices[axis][lo].n == 0)
            ++lo;
        while (hi > lo && slices[axis][hi].n == 0)
            --hi;
        box->lo[axis] = static_cast<uint8_t>(lo);
        box->hi[axis] = static_cast<uint8_t>(hi);
    }
    Moments all = {};
    for (int s = box->lo[0]; s <= box->hi[0]; ++s)
        all.add(slices[0][s]);
    box->error = all.error();
    box->splits = false;
    double best = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Moments left = {};
        for (int cut = box->lo[axis]; cut < box->hi[axis]; ++cut) {
            left.add(slices[axis][cut]);
            // The right side is the total less the left, so each axis needs one pass over its
            // slices.
            Moments right = all;
            right.n -= left.n;
            for (int c = 0; c < 3; ++c) {
                right.s[c] -= left.s[c];
                right.q[c] -= left.q[c];
            }
            const double split_error = left.error() + right.error();
            if (!box->splits || split_error < best) {
                best = split_error;
                box->splits = true;
                box->axis = axis;
                box->cut = cut;
            }
        }
    }
}

// Columns and rows between sampled pixels: the smallest step that samples
// at most SAMPLE_PIXELS.
int32_t sample_step(const FrameGeometry& g)
{
    // The divisions round up because the sampling loops start at 0. For 1920 x 1080, step 2 gives
    // 960 * 540 = 518400 samples, too many, and step 3 gives 640 * 360 = 230400, which fits.
    int32_t step = 1;
    auto samples = [&](int32_t s) {
        return static_cast<uint64_t>((g.width + s - 1) / s) * static_cast<uint64_t>((g.height + s - 1) / s);
    };
    while (samples(step) > SAMPLE_PIXELS)
        ++step;
    return step;
}

int nearest_colour(const GifPalette& palette, int r, int g, int b)
{
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255, so the first colour is always taken; on
    // a tie the lower index stays.
    int best_distance = 1 << 30;
    for (int i = 0; i < palette.count; ++i) {
        const int dr = palette.rgb[i][0] - r, dg = palette.rgb[i][1] - g, db = palette.rgb[i][2] - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

int lookup(GifQuantiser* q, const GifPalette& palette, int r, int g, int b)
{
    // Colours that share their top six bits a channel share one cached answer. It is worked out
    // for the middle of the cell (201 is looked up as 202), so it does not depend on which pixel
    // asked first.
    const int cell = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
    if (q->nearest[cell] == NO_INDEX)
        q->nearest[cell] = static_cast<uint16_t>(
            nearest_colour(palette, (r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2));
    return q->nearest[cell];
}

int clamp_level(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

size_t gif_error_rows_bytes(int32_t width)
{
    // Two rows of three channels, each with a pixel of margin at both ends: 1920 wide takes 2 *
    // 1922 * 3 * 4 = 46128 bytes. Zero means the width is refused.
    const uint64_t bytes = 2 * (static_cast<uint64_t>(width) + 2) * 3 * sizeof(int32_t);
    return bytes > INT32_MAX || width <= 0 ? 0 : static_cast<size_t>(bytes);
}

void gif_fit_palette(const uint8_t* rows, const FrameGeometry& geometry, GifQuantiser* q, GifPalette* palette)
{
    memset(q->count, 0, sizeof q->count);
    memset(q->sum, 0, sizeof q->sum);
    const int32_t step = sample_step(geometry);
    for (int32_t y = 0; y < geometry.height; y += step) {
        const uint8_t* row = rows + static_cast<size_t>(y) * geometry.stride;
        for (int32_t x = 0; x < geometry.width; x += step) {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            const int cell = cell_of(p[2], p[1], p[0]);
            ++q->count[cell];
            q->sum[cell][0] += p[2];
            q->sum[cell][1] += p[1];
            q->sum[cell][2] += p[0];
        }
    }

    Box boxes[GIF_MAX_COLOURS];
    boxes[0] = Box{{0, 0, 0}, {CELLS - 1, CELLS - 1, CELLS - 1}, 0, false, 0, 0};
    analyse(q, &boxes[0]);
    int count = 1;
    while (count < GIF_MAX_COLOURS) {
        // Boxes that cannot split are passed over; when none can, the palette ends up with fewer
        // than GIF_MAX_COLOURS colours.
        int widest = -1;
        for (int i = 0; i < count; ++i)
            if (boxes[i].splits && (widest < 0 || boxes[i].error > boxes[widest].error))
                widest = i;
        if (widest < 0)
            break;
        Box& parent = boxes[widest];
        Box& child = boxes[count++];
        child = parent;
        // Both halves take their bounds from the old cut before either is analysed, because
        // analyse overwrites the parent's axis and cut.
        parent.hi[parent.axis] = static_cast<uint8_t>(parent.cut);
        child.lo[child.axis] = static_cast<uint8_t>(parent.cut + 1);
        analyse(q, &parent);
        analyse(q, &child);
    }

    for (int i = 0; i < count; ++i) {
        uint64_t n = 0, s[3] = {};
        const Box& box = boxes[i];
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int cell = r << 10 | g << 5 | b;
                    n += q->count[cell];
                    for (int c = 0; c < 3; ++c)
                        s[c] += q->sum[cell][c];
                }
        // The mean of the sampled values themselves, not of cell centres, rounded to nearest: reds
        // of 10 and 13 give (23 + 1) / 2 = 12.
        for (int c = 0; c < 3; ++c)
            palette->rgb[i][c] = static_cast<uint8_t>(n == 0 ? 0 : (s[c] + n / 2) / n);
    }
    palette->count = count;
}

void gif_map_frame(const uint8_t* rows, const FrameGeometry& geometry, const GifPalette& palette,
                   GifQuantiser* q, int32_t* errors, uint8_t* indices)
{
    // Every entry becomes NO_INDEX. Answers left from the previous frame would point into a
    // different palette.
    memset(q->nearest, 0xFF, sizeof q->nearest);
    const size_t row_errors = (static_cast<size_t>(geometry.width) + 2) * 3;
    int32_t* here = errors;                 // sixteenths of a level, one pixel of margin each side
    int32_t* below = errors + row_errors;
    memset(here, 0, row_errors * sizeof(int32_t));
    const int32_t height = geometry.height;
    for (int32_t y = 0; y < height; ++y) {
        // After the swap this row still holds errors already used, so it is cleared before it
        // collects new ones.
        memset(below, 0, row_errors * sizeof(int32_t));
        const uint8_t* in = rows + static_cast<size_t>(height - 1 - y) * geometry.stride;  // bottom-up
        uint8_t* out = indices + static_cast<size_t>(y) * static_cast<size_t>(geometry.width);
        for (int32_t x = 0; x < geometry.width; ++x, in += 3) {
            int32_t* e = here + (static_cast<size_t>(x) + 1) * 3;
            // The error is carried in sixteenths and brought back to levels here. Clamping keeps
            // the lookup in range and limits the error passed on.
            const int v[3] = {clamp_level(in[2] + (e[0] + 8) / 16), clamp_level(in[1] + (e[1] + 8) / 16),
                              clamp_level(in[0] + (e[2] + 8) / 16)};
            const int index = lookup(q, palette, v[0], v[1], v[2]);
            out[x] = static_cast<uint8_t>(index);
            int32_t* d = below + static_cast<size_t>(x) * 3;
            // Floyd-Steinberg weights: 7 to the right, then 3, 5 and 1 to the row below, 16 in
            // all, so nothing is divided until the pixel is read. An error of 16 levels adds 112
            // on the right, which is 7 levels there. At the row ends the shares land in the
            // margin, which is never read, so no bounds test is needed.
            for (int c = 0; c < 3; ++c) {
                const int32_t error = v[c] - palette.rgb[index][c];
                e[3 + c] += error * 7;
                d[c] += error * 3;
                d[3 + c] += error * 5;
                d[6 + c] += error;
            }
        }
        int32_t* done = here;
        here = below;
        below = done;
    }
}
