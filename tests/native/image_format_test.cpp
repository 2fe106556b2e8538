// The encoding chosen for each lower-cased extension.
#include <gtest/gtest.h>

#include "writer/image_format.h"

namespace {

TEST(ChooseFrameEncoding, ExtensionTable)
{
    const struct {
        const char16_t* ext;
        FrameEncoding encoding;
    } cases[] = {
        {u".jpg", FrameEncoding::jpeg_quality}, {u".jpeg", FrameEncoding::jpeg_quality},
        {u".bmp", FrameEncoding::bmp}, {u".png", FrameEncoding::png},
        {u".tif", FrameEncoding::jpeg_default}, {u".tiff", FrameEncoding::jpeg_default},
        {u".gif", FrameEncoding::bmp}, {u"", FrameEncoding::bmp},
        {u".jpe", FrameEncoding::bmp}, {u".jfif", FrameEncoding::bmp},
        {u".tga", FrameEncoding::bmp}, {u".jpgx", FrameEncoding::bmp},
        {u".pn", FrameEncoding::bmp}, {u"jpg", FrameEncoding::bmp},
        {u".JPG", FrameEncoding::bmp},  // the caller lower-cases first
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_frame_encoding(c.ext), c.encoding);
}

}  // namespace
