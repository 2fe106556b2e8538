// What a colour transform holds. Only colour_transform.cpp makes and runs
// one; the native tests read which path a profile took.
#pragma once

#include <lcms2.h>
#include <stdint.h>

#include "reader/colour/colour_transform.h"
#include "reader/colour/matrix_shaper.h"

struct ColourTransform {
    ColourPath path;
    bool opaque;                // CMYK: the fourth byte becomes 255
    cmsHTRANSFORM transform;    // Little CMS's path only
    uint8_t grey[256][4];       // the grey path: each level's colour, in the pixels' order
    MatrixShaperTables tables;  // the matrix path
    MatrixShaperRow matrix_row;
};
