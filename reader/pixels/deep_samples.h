// Rows in forms the row sink does not take: samples deeper than 8 bits in
// planes of 16-bit little-endian words (HEIF's 10- and 12-bit pictures), and colour
// premultiplied by alpha. Each gives 8-bit rows the sink takes as they
// are. Pure and bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The 8-bit level of each value of a bits-deep sample (9..16), rounded to
// the nearest (the full range maps onto 0..255): table has 1 << bits entries.
void deep_sample_levels(uint8_t* table, int bits);

// width pixels of channels planes (R, G, B and maybe A), each a row of
// bits-deep samples in 16-bit little-endian words, to interleaved 8-bit
// samples in out through the table above. Values above the range are
// taken as its top.
void narrow_deep_planes(const uint8_t* const* planes, int channels, uint32_t width, uint8_t* out,
                        const uint8_t* table, int bits);

// width RGBA pixels whose colour is premultiplied by alpha, in place, to
// straight alpha, rounded; a transparent pixel's colour becomes 0.
void unpremultiply_rgba(uint8_t* row, uint32_t width);
