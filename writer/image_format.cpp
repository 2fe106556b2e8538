#include "image_format.h"

namespace {

bool equals(const char16_t* a, const char* ascii)
{
    for (; *ascii != '\0'; ++a, ++ascii)
        if (*a != static_cast<char16_t>(*ascii))
            return false;
    return *a == u'\0';
}

}  // namespace

FrameEncoding choose_frame_encoding(const char16_t* lower_ext)
{
    if (equals(lower_ext, ".jpg") || equals(lower_ext, ".jpeg"))
        return FrameEncoding::jpeg_quality;
    if (equals(lower_ext, ".bmp"))
        return FrameEncoding::bmp;
    // Names offered as TIFF have always been written as JPEG data; hosts and
    // users' scripts expect those bytes, so the mapping stays.
    if (equals(lower_ext, ".tif") || equals(lower_ext, ".tiff"))
        return FrameEncoding::jpeg_default;
    if (equals(lower_ext, ".png"))
        return FrameEncoding::png;
    return FrameEncoding::bmp;
}
