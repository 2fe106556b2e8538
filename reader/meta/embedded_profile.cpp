#include "reader/meta/embedded_profile.h"

#include "reader/meta/bmp_icc.h"
#include "reader/colour/colour_memory.h"
#include "reader/meta/jpeg_icc.h"
#include "reader/meta/png_icc.h"
#include "reader/meta/webp_icc.h"

namespace {

// The finders that point into the file.
void in_place(ProfileSearch (*find)(const uint8_t*, size_t, const uint8_t**, size_t*, Status*), const uint8_t* file,
              size_t size, EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (find(file, size, &data, &length, nullptr) == PROFILE_FOUND) {
        profile->data = data;
        profile->size = length;
    }
}

}  // namespace

bool embedded_profile_jpeg(const uint8_t* file, size_t size, EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    JpegIccPieces pieces;
    if (jpeg_icc_pieces(file, size, &pieces, nullptr) != PROFILE_FOUND)
        return true;
    // Most profiles fit one segment: their bytes are used where they lie.
    if (pieces.count == 1) {
        profile->data = pieces.data[0];
        profile->size = pieces.size[0];
        return true;
    }
    uint8_t* block = static_cast<uint8_t*>(colour_alloc(pieces.total));
    if (!block)
        return false;
    // The pieces were just checked; should they not add up after all, the
    // block holds nothing to convert by.
    if (!jpeg_icc_gather(pieces, block, pieces.total)) {
        colour_free(block);
        return true;
    }
    *profile = EmbeddedProfile{block, pieces.total, block};
    return true;
}

bool embedded_profile_png(const uint8_t* file, size_t size, EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    PngIcc found;
    if (png_icc_find(file, size, &found, nullptr) != PROFILE_FOUND)
        return true;
    uint8_t* block = nullptr;
    size_t length = 0;
    Status status = {};
    if (png_icc_inflate(found, &block, &length, &status) == PROFILE_FOUND)
        *profile = EmbeddedProfile{block, length, block};
    return status.reason != REASON_NO_MEMORY;
}

void embedded_profile_png_inflated(const uint8_t* file, size_t size, const uint8_t* inflated, size_t inflated_size,
                                   EmbeddedProfile* profile)
{
    *profile = EmbeddedProfile{};
    PngIcc found;
    size_t length = 0;
    // The file's own chunks decide (an sRGB chunk wins, the first iCCP
    // counts, a damaged one is not used); libspng's bytes are that chunk's.
    if (png_icc_find(file, size, &found, nullptr) == PROFILE_FOUND &&
        png_icc_inflated(inflated, inflated_size, &length, nullptr) == PROFILE_FOUND)
        *profile = EmbeddedProfile{inflated, length, nullptr};
}

bool embedded_profile_webp(const uint8_t* file, size_t size, EmbeddedProfile* profile)
{
    in_place(webp_icc_find, file, size, profile);
    return true;
}

bool embedded_profile_bmp(const uint8_t* file, size_t size, EmbeddedProfile* profile)
{
    in_place(bmp_icc_find, file, size, profile);
    return true;
}

void embedded_profile_release(EmbeddedProfile* profile)
{
    colour_free(profile->assembled);
    *profile = EmbeddedProfile{};
}
