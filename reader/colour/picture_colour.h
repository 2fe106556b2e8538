// The colour conversion a picture's profile asks for, put on the sink that
// receives its rows: made once the decoder has told the picture's colour,
// run by the sink on every row before compositing and turning.
#pragma once

#include "reader/colour/colour_transform.h"
#include "reader/decode/image_decoders.h"

// Puts the conversion for colour on sink (set up already) and hands the
// transform to *transform, for the caller to free with
// colour_transform_free once the decode is over. A profile that is sRGB's,
// broken, too large or of another colour space than the rows leaves the
// sink without one. False only when memory failed, REASON_NO_MEMORY in
// status (when given).
bool picture_colour_attach(RowSink* sink, const PictureColour& colour, ColourTransform** transform, Status* status);
