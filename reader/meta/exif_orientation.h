// Finds the EXIF orientation tag of a JPEG file held in memory. Pure and
// bounds-checked: compiled natively for tests as well.
#pragma once

#include <stddef.h>
#include <stdint.h>

// No usable tag: not a JPEG, no EXIF block, no orientation entry, or one
// that is malformed or outside 1..8.
constexpr int EXIF_ORIENTATION_NONE = 0;

// The orientation (1..8) stored in the first EXIF APP1 segment before the
// image data, or EXIF_ORIENTATION_NONE. Reads nothing outside
// bytes[0, size); bytes may be null when size is 0.
int exif_orientation(const uint8_t* bytes, size_t size);

// The orientation in EXIF data as PNG's eXIf and WebP's EXIF chunks hold
// it: the TIFF structure, possibly after an "Exif\0\0" prefix as some
// writers leave it. Reads nothing outside data[0, size).
int exif_orientation_in_tiff(const uint8_t* data, size_t size);
