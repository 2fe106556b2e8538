// Profile extraction and the transform to sRGB on arbitrary bytes. The
// first byte picks what the rest is: a profile for RGB, grey or CMYK
// pixels, or a JPEG, PNG, WebP or BMP file whose profile is found, assembled and
// made into a transform for RGB pixels. Every transform made converts a
// row; nothing may stay allocated, and the finders' promises must hold.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "reader/meta/bmp_icc.h"
#include "reader/colour/colour_memory.h"
#include "reader/colour/colour_transform.h"
#include "reader/meta/jpeg_icc.h"
#include "reader/meta/png_icc.h"
#include "reader/meta/webp_icc.h"
#include "tests/native/colour_heap.h"

namespace {

void convert_row(const uint8_t* profile, size_t size, ColourSource source, ColourOrder order = COLOUR_ORDER_BGR)
{
    ColourTransform* transform = nullptr;
    Status status = {};
    const bool usable = colour_transform_create(profile, size, source, order, &transform, &status);
    if (status.reason == REASON_NO_MEMORY)
        abort();    // malloc does not fail here
    if (usable != (status.reason == REASON_OK) || (!usable && (transform || !status.detail[0])))
        abort();
    if (transform) {
        uint8_t row[4 * 67];
        for (size_t i = 0; i < sizeof row; ++i)
            row[i] = static_cast<uint8_t>(i * 29);
        uint8_t out[sizeof row];
        colour_transform_row(transform, row, out, 67);
        colour_transform_row(transform, row, row, 67);
        if (memcmp(row, out, sizeof row) != 0)
            abort();
        const bool cmyk = source == COLOUR_SOURCE_CMYK || source == COLOUR_SOURCE_CMYK_INVERTED;
        for (size_t i = 3; i < sizeof row; i += 4)
            if (out[i] != (cmyk ? 255 : static_cast<uint8_t>(i * 29)))
                abort();    // kept, or opaque for CMYK
        colour_transform_free(transform);
    }
}

void from_jpeg(const uint8_t* bytes, size_t size)
{
    JpegIccPieces pieces;
    Status status = {};
    const ProfileSearch found = jpeg_icc_pieces(bytes, size, &pieces, &status);
    if (found == PROFILE_REFUSED && !status_failed(&status))
        abort();    // a refusal says why
    if (found != PROFILE_FOUND)
        return;
    if (pieces.total == 0 || pieces.total > ICC_PROFILE_MAX_BYTES)
        abort();
    uint8_t* profile = static_cast<uint8_t*>(colour_alloc(pieces.total));
    if (!jpeg_icc_gather(pieces, profile, pieces.total))
        abort();
    convert_row(profile, pieces.total, COLOUR_SOURCE_RGB);
    colour_free(profile);
}

void from_png(const uint8_t* bytes, size_t size)
{
    PngIcc found;
    Status status = {};
    const ProfileSearch search = png_icc_find(bytes, size, &found, &status);
    if (search == PROFILE_REFUSED && status.reason != REASON_MALFORMED)
        abort();
    if (search != PROFILE_FOUND)
        return;
    uint8_t* profile = nullptr;
    size_t profile_size = 0;
    const ProfileSearch inflated = png_icc_inflate(found, &profile, &profile_size, &status);
    if ((inflated == PROFILE_FOUND) != (profile != nullptr) ||
        (inflated == PROFILE_REFUSED && (status.reason == REASON_NO_MEMORY || !status_failed(&status))))
        abort();
    if (profile && (profile_size < ICC_HEADER_BYTES || profile_size > ICC_PROFILE_MAX_BYTES))
        abort();
    if (profile)
        convert_row(profile, profile_size, COLOUR_SOURCE_RGB);
    colour_free(profile);
}

// The finders that point into the file: WebP's and BMP's.
void in_place(ProfileSearch (*find)(const uint8_t*, size_t, const uint8_t**, size_t*, Status*),
              const uint8_t* bytes, size_t size)
{
    const uint8_t* profile = nullptr;
    size_t profile_size = 0;
    Status status = {};
    const ProfileSearch found = find(bytes, size, &profile, &profile_size, &status);
    if (found == PROFILE_REFUSED && !status_failed(&status))
        abort();    // a refusal says why
    if (found != PROFILE_FOUND)
        return;
    if (profile < bytes || profile_size > size || profile - bytes > static_cast<ptrdiff_t>(size - profile_size))
        abort();
    convert_row(profile, profile_size, COLOUR_SOURCE_RGB);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // An exactly sized copy, so AddressSanitizer sees every overread.
    const size_t n = size - 1;
    uint8_t* bytes = static_cast<uint8_t*>(malloc(n ? n : 1));
    memcpy(bytes, data + 1, n);
    switch (data[0] % 7) {
    case 0: convert_row(bytes, n, COLOUR_SOURCE_RGB, data[0] & 0x80 ? COLOUR_ORDER_RGB : COLOUR_ORDER_BGR); break;
    case 1: convert_row(bytes, n, COLOUR_SOURCE_GREY); break;
    case 2: convert_row(bytes, n, data[0] & 0x80 ? COLOUR_SOURCE_CMYK_INVERTED : COLOUR_SOURCE_CMYK); break;
    case 3: from_jpeg(bytes, n); break;
    case 4: from_png(bytes, n); break;
    case 5: in_place(webp_icc_find, bytes, n); break;
    case 6: in_place(bmp_icc_find, bytes, n); break;
    }
    free(bytes);
    if (colour_heap_counts().live != 0)
        abort();
    return 0;
}
