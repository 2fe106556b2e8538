// The conversion of an RGB matrix/tone-curve profile to sRGB in tables of
// our own: per channel a tone curve into linear light, a 3x3 matrix (with
// an offset, for black point compensation) into sRGB's linear light, and
// sRGB's curve out. Little CMS evaluates the same steps through a pointer
// per pixel and stage, several times slower; here the curve and the matrix
// are folded into one table per input channel, so a pixel is nine loads,
// six additions and three lookups. Pure: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Linear light is held with 24 fraction bits; sRGB's curve is looked up at
// 14 bits, a step of at most 0.2 levels near black where it is steepest.
constexpr int MATRIX_SHAPER_FRACTION_BITS = 24;
constexpr int MATRIX_SHAPER_ENCODE_BITS = 14;
constexpr uint32_t MATRIX_SHAPER_ENCODE_SIZE = (1u << MATRIX_SHAPER_ENCODE_BITS) + 1;

struct MatrixShaperTables {
    // share[c][v][k]: what level v of input channel c (0 red, 1 green,
    // 2 blue) adds to output channel k in linear light; red's carries the
    // offset, blue's the half that rounds the sum to an index of encode.
    // The fourth entry pads a row to 16 bytes.
    int32_t share[3][256][4];
    // encode[i]: the 8-bit sRGB level of linear light i / 2^14.
    uint8_t encode[MATRIX_SHAPER_ENCODE_SIZE];
};

// The steps as numbers: linear[c][v] is input channel c's tone curve at
// level v; matrix[k][c] and offset[k] take linear input to linear sRGB
// (output k = sum over c of matrix[k][c] * linear[c] + offset[k]);
// rounds_up[L] is the linear light from which sRGB's curve rounds to level
// L + 1 rather than L (its inverse at (L + 0.5) / 255), rising. False,
// leaving tables unusable, when a value is not finite, the thresholds do
// not rise, or a share (matrix[k][c] * linear[c][v], with red's offset)
// lies beyond +-16, where the sums could overflow.
bool matrix_shaper_build(const double linear[3][256], const double matrix[3][3], const double offset[3],
                         const double rounds_up[255], MatrixShaperTables* tables);

// Converts width pixels of B, G, R and a fourth byte, which is copied.
// in and out are the same row or do not overlap.
typedef void (*MatrixShaperRow)(const MatrixShaperTables& tables, const uint8_t* in, uint8_t* out,
                                uint32_t width);

// The fastest pass cpu_features() allows: SSE2 or plain (the host's
// machines may predate SSE2); every pass gives the same bytes.
MatrixShaperRow matrix_shaper_pass();
