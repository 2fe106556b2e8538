// libheif's side of the HEIF decoder: every call into libheif, made in
// this one source file, which is built with exceptions so that whatever
// libheif throws (std::bad_alloc above all) is caught here and becomes an
// error. Every block libheif, libde265 and dav1d allocate in between is
// listed (block_ledger.h) and what they leave behind is freed on release.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "reader/decode/image_decoders.h"

struct heif_context;
struct heif_image_handle;
struct heif_image;

// The file's primary image as libheif composes it (a grid's tiles put
// together, irot, imir and clap applied): 8-bit pictures as interleaved
// R, G, B (and A where it has alpha) samples; deeper ones as one plane per
// channel of bits in 16-bit little-endian words, as libheif decodes them
// (interleaving them would take two more copies of the picture).
struct HeifPicture {
    uint32_t width, height;
    // top row first, each stride apart; owned by image. rows for 8 bits,
    // planes (R, G, B, A) for more.
    const uint8_t* rows;
    ptrdiff_t stride;
    const uint8_t* planes[4];
    ptrdiff_t plane_strides[4];
    int bits;                   // 8..16
    bool alpha;
    bool premultiplied;         // the colour samples are multiplied by alpha
    // The colour the samples are in: an ICC profile's bytes (a copy,
    // freed on release), else the nclx codes (ISO/IEC 23091-2), else none.
    uint8_t* icc;
    size_t icc_size;
    bool has_nclx;
    int primaries, transfer;
    // libheif's own objects, released on release
    heif_context* context;
    heif_image_handle* handle;
    heif_image* image;
};

// Decodes the file held in bytes (which must stay put until release):
// true with picture filled; false with the reason in error, libheif's where
// it gave one. Either way, heif_picture_release must follow.
bool heif_picture_decode(const uint8_t* bytes, size_t size, HeifPicture* picture, Status* error);

// Releases libheif's decoded samples (rows and planes) ahead of the rest.
void heif_picture_release_samples(HeifPicture* picture);

// Releases what the decode made and frees what the libraries left.
void heif_picture_release(HeifPicture* picture);
