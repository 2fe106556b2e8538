// GIF through giflib: the first image composed on the logical screen as a
// browser shows it (clipped to the screen; one larger than the screen sets
// its size). What the image does not cover, and its transparent colour,
// are transparent (composited over the backdrop). The frame's own
// colour table, else the screen's, else the grey ramp readers use where a
// file has neither. Records after the first image are never read.
#pragma once

#include "reader/decode/image_decoders.h"

bool gif_recognises(const uint8_t* bytes, size_t size);

bool gif_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
