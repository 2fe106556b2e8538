#include "writer/naming/image_format.h"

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
        return FrameEncoding::jpeg;
    if (equals(lower_ext, ".png"))
        return FrameEncoding::png;
    // The filter offers "Tiff File" and "Gif File": a user who picks them
    // gets that format, lossless TIFF in particular.
    if (equals(lower_ext, ".tif") || equals(lower_ext, ".tiff"))
        return FrameEncoding::tiff;
    if (equals(lower_ext, ".gif"))
        return FrameEncoding::gif;
    // Programs that trust the extension refuse anything but WebP here.
    if (equals(lower_ext, ".webp"))
        return FrameEncoding::webp;
    return FrameEncoding::bmp;
}
