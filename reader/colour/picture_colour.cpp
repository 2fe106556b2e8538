/*
 * Makes the transform for a picture's colour and hooks it to the sink as a callback that rewrites
 * each row in place.
 */
#include "reader/colour/picture_colour.h"

namespace {

void convert_in_place(void* transform, uint8_t* row, uint32_t width)
{
    colour_transform_row(static_cast<ColourTransform*>(transform), row, row, width);
}

}  // namespace

bool picture_colour_attach(RowSink* sink, const PictureColour& colour, ColourTransform** transform)
{
    *transform = nullptr;
    if (!colour.profile && colour.source != COLOUR_SOURCE_LAB)
        return true;
    const ColourVerdict verdict =
        colour_transform_create(colour.profile, colour.profile_size, colour.source, colour.order, transform);
    if (verdict == COLOUR_NO_MEMORY)
        return false;
    // Null unless the verdict was COLOUR_CONVERT; the sink's colour is then left untouched.
    if (*transform)
        sink->colour = RowColour{convert_in_place, *transform, colour.order == COLOUR_ORDER_RGB};
    return true;
}
