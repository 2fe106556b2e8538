// The encoding chosen for each lower-cased extension.
#include <gtest/gtest.h>

#include "writer/naming/image_format.h"

namespace {

// The table expects an exact match of the whole extension, and bmp for everything else, the empty
// string included. Near misses such as .web and .webpx sit one character either side of .webp, so
// a comparison by prefix or by a fixed length would fail here.
TEST(ChooseFrameEncoding, ExtensionTable)
{
    const struct {
        const char16_t* ext;
        FrameEncoding encoding;
    } cases[] = {
        {u".jpg", FrameEncoding::jpeg}, {u".jpeg", FrameEncoding::jpeg},
        {u".bmp", FrameEncoding::bmp}, {u".png", FrameEncoding::png},
        {u".tif", FrameEncoding::tiff}, {u".tiff", FrameEncoding::tiff},
        {u".gif", FrameEncoding::gif}, {u"", FrameEncoding::bmp},
        {u".webp", FrameEncoding::webp}, {u".web", FrameEncoding::bmp}, {u".webpx", FrameEncoding::bmp},
        {u".gifx", FrameEncoding::bmp}, {u".tif.", FrameEncoding::bmp},
        {u".jpe", FrameEncoding::bmp}, {u".jfif", FrameEncoding::bmp},
        {u".tga", FrameEncoding::bmp}, {u".jpgx", FrameEncoding::bmp},
        {u".pn", FrameEncoding::bmp}, {u"jpg", FrameEncoding::bmp},
        {u".JPG", FrameEncoding::bmp},  // the caller lower-cases first
    };
    // EXPECT lets the remaining rows run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(choose_frame_encoding(c.ext), c.encoding);
}

}  // namespace
