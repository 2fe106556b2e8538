#include "reader/pixels/row_converters.h"

#include "reader/pixels/pixel_turn.h"

namespace row_pipeline {

RowConverters plain_converters()
{
    return {{convert_row_plain<PIXELS_BGR24>, convert_row_plain<PIXELS_BGRX32>, convert_row_plain<PIXELS_BGRA32>,
             convert_row_plain<PIXELS_OPAQUE_BGRA32>, convert_row_plain<PIXELS_RGB24>,
             convert_row_plain<PIXELS_RGBA32>, convert_row_plain<PIXELS_RGBA64>, convert_row_plain<PIXELS_CMYK32>,
             convert_row_plain<PIXELS_INVERTED_CMYK32>}};
}

namespace {

RowConverters best_converters()
{
    RowConverters c = plain_converters();
    add_ssse3_converters(&c);
    return c;
}

bool simd_allowed = true;
bool converters_chosen = false;
RowConverters converters;

}  // namespace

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

}  // namespace row_pipeline

void pixel_turn_allow_simd(bool allowed)
{
    row_pipeline::simd_allowed = allowed;
    row_pipeline::converters_chosen = false;
}
