// Recognises the sRGB profiles that cameras, phones, editors and browsers
// embed, so that pictures tagged with one keep their numbers exactly rather
// than pass through a conversion that would move some by a level. Pure and
// bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// True for an RGB device profile (input, display or colour space class,
// PCS XYZ or Lab) that either
// - is described as one of the common sRGB profiles (HP's and Microsoft's
//   "sRGB IEC61966-2.1", the ICC's sRGB2014 and v4 profiles, Little CMS's,
//   GIMP's, Ghostscript's, colord's "sRGB", Facebook's "c2", ...) and, if it
//   has colorant tags, has sRGB's primaries within 0.01; or
// - whatever its description, has sRGB's primaries within 0.002 and three
//   tone curves that give back every 8-bit level within half a level
//   through sRGB's own curve.
// Reads nothing outside profile[0, size).
bool icc_profile_is_srgb(const uint8_t* profile, size_t size);
