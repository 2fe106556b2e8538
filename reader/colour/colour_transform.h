// Converts decoded pixels from the colour space of an embedded ICC profile
// to sRGB, the host's, with Little CMS: RGB, grey and CMYK profiles, 8 bits
// per channel, the library's optimisation on, no threads. The rendering
// intent is perceptual where the profile has a perceptual table (A2B0),
// else relative colorimetric with black point compensation: a profile
// without that table (every matrix/tone-curve profile: Adobe RGB, Display
// P3, ProPhoto, grey) has only its colorimetric mapping, which Little CMS
// would use for "perceptual" anyway; compensation maps its black onto
// sRGB's black, as a perceptual rendering would, instead of clipping or
// lifting the shadows. Everything it allocates comes from colour_memory.h,
// and nothing it holds outlives colour_transform_free.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What the decoded pixels hold: always 4 bytes per pixel.
enum ColourSource {
    COLOUR_SOURCE_RGB,              // red, green, blue in the order below, and a
                                    // fourth byte (alpha or padding) kept
    COLOUR_SOURCE_GREY,             // the grey level in the first byte (the next two
                                    // are ignored), and a fourth byte kept
    COLOUR_SOURCE_CMYK,             // C, M, Y, K; 0 is no ink
    COLOUR_SOURCE_CMYK_INVERTED,    // C, M, Y, K; 255 is no ink (Adobe's JPEGs)
    COLOUR_SOURCE_LAB,              // CIE L*, a*, b* (D50) as ICC's 8-bit Lab (L 0..255 for
                                    // 0..100, a and b offset by 128), and a fourth byte
                                    // kept; converted with or without a profile
};

// The order of the colour bytes of RGB pixels in and of every pixel out.
enum ColourOrder {
    COLOUR_ORDER_BGR,   // the handle's, libjpeg's BGRX and libwebp's BGRA
    COLOUR_ORDER_RGB,   // libspng's RGBA
};

enum ColourVerdict {
    COLOUR_CONVERT,     // a transform was made: run it over every row
    COLOUR_AS_SRGB,     // the profile is sRGB: the numbers stay as they are
    COLOUR_UNUSABLE,    // broken, over ICC_PROFILE_MAX_BYTES, needing more memory
                        // than a profile may, or of another colour space or
                        // class than the pixels: the numbers stay as they are
    COLOUR_NO_MEMORY,   // the heap failed: the open fails
};

// How a transform converts: its own tables for RGB matrix profiles, a
// table of the 256 grey levels, or Little CMS pixel by pixel.
enum ColourPath {
    COLOUR_PATH_MATRIX_SHAPER,
    COLOUR_PATH_GREY_TABLE,
    COLOUR_PATH_LITTLE_CMS,
};

struct ColourTransform;

// Makes the transform from the profile's bytes (read during the call only)
// for pixels of the given kind and order; for Lab pixels without a
// profile (null), from Little CMS's own D50 Lab space. Sets *transform only for
// COLOUR_CONVERT. When why is given it receives a short reason for any
// other verdict (Little CMS's own message where it gave one), for tests.
ColourVerdict colour_transform_create(const uint8_t* profile, size_t size, ColourSource source, ColourOrder order,
                                      ColourTransform** transform, char* why = nullptr, size_t why_size = 0);

// Converts width pixels of in into out as red, green and blue in the
// transform's order and a fourth byte: the source's fourth byte for RGB and
// grey, 255 for CMYK. in and out are the same row or do not overlap.
void colour_transform_row(ColourTransform* transform, const uint8_t* in, uint8_t* out, uint32_t width);

// Does nothing for null.
void colour_transform_free(ColourTransform* transform);
