/*
 * Sizes the upright picture with the same swaps_sides test that region_for uses, so the two agree.
 */
#include "reader/pixels/orientation_walk.h"
#include "reader/pixels/pixel_turn.h"

void upright_size(int orientation, uint32_t width, uint32_t height, uint32_t* upright_width,
                  uint32_t* upright_height)
{
    const bool swap = row_pipeline::swaps_sides(orientation);
    *upright_width = swap ? height : width;
    *upright_height = swap ? width : height;
}
