#include "reader/pixels/row_converters.h"

#include "common/cpu_features.h"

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

bool converters_chosen = false;
uint32_t chosen_for = 0;
RowConverters converters;

}  // namespace

// Chosen on first use and again whenever a test has hidden features: plain
// variables, not a guarded static, as every thread would choose the same.
const RowConverters& row_converters()
{
    const uint32_t features = cpu_features();
    if (!converters_chosen || chosen_for != features) {
        converters = best_converters();
        chosen_for = features;
        converters_chosen = true;
    }
    return converters;
}

}  // namespace row_pipeline
