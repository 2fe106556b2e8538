// ICO and CUR by the reader's own code, over its BMP and PNG decoders:
// the entry a viewer shows, the largest and of those the deepest, with
// its AND mask applied where its colours carry no alpha.
#pragma once

#include "reader/decode/image_decoders.h"

bool ico_recognises(const uint8_t* bytes, size_t size);

bool ico_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
