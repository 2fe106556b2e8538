// HEIF-family stills (HEIC, HEIF, AVIF) through libheif with its libde265
// (HEVC) and dav1d (AV1) decoders, on the caller's thread only: the primary
// image as libheif composes it (a grid's tiles put together, its irot,
// imir and clap applied, so an EXIF orientation is only informational and
// never applied again); thumbnails and auxiliary images are left alone.
// Alpha, premultiplied or not, reaches the sink as straight alpha;
// 10- and 12-bit samples are rounded to 8. Colour: an ICC profile through
// the colour path, an nclx box through the profile nclx_profile.h builds.
#pragma once

#include "reader/decode/image_decoders.h"

// An ftyp box first whose major or compatible brands name a HEIF still
// or sequence brand (heic, heix, hevc, heim, heis, mif1, msf1, avif, avis...).
bool heif_recognises(const uint8_t* bytes, size_t size);

bool heif_decode(const uint8_t* bytes, size_t size, PixelTarget* target, DecodeError* error);
