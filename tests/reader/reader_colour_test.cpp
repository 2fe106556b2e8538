// Embedded colour profiles through the shipped input plug-in: JPEG, PNG,
// WebP, TIFF and BMP files with Adobe RGB, Display P3, ProPhoto, grey and
// CMYK profiles arrive within a level of what Pillow's ImageCms makes of
// them (converted, then composited over white), and files whose profile is
// sRGB's, broken, truncated, huge, incomplete or of another colour space
// arrive exactly as their untagged twins.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "decoded_manifest.h"
#include "plugin_module.h"
#include "reader_fixture.h"

namespace {

class ReaderColour : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr);
        table = module.input_table();
        ASSERT_NE(table, nullptr);
    }

    // The picture as delivered: bottom-up BGRA rows.
    std::vector<uint8_t> opened(const std::string& name, int* width, int* height)
    {
        OpenImage image(table, fixture(name));
        if (!image.handle())
            return {};
        *width = image.header()->biWidth;
        *height = image.header()->biHeight;
        int count = 0;
        return image.read(0, &count);
    }

    PluginModule module{dist_file("Kesmond.aui")};
    INPUT_PLUGIN_TABLE* table = nullptr;
};

struct ColourCase {
    std::string name, reference;
    int max_diff = 0;
};

std::vector<ColourCase> colour_cases()
{
    std::vector<ColourCase> cases;
    std::ifstream in(fixture("colour.txt"));
    ColourCase c;
    while (in >> c.name >> c.reference >> c.max_diff)
        cases.push_back(c);
    return cases;
}

TEST_F(ReaderColour, ProfilesAreConvertedWithinALevelOfImageCms)
{
    int converted = 0;
    for (const ColourCase& c : colour_cases()) {
        if (c.reference.size() < 4 || c.reference.compare(c.reference.size() - 4, 4, ".rgb") != 0)
            continue;
        SCOPED_TRACE(c.name);
        ++converted;
        int width = 0, height = 0;
        const std::vector<uint8_t> got = opened(c.name, &width, &height);
        ASSERT_FALSE(got.empty());
        const int from_reference = worst_difference(got, file_bytes(fixture(c.reference)), width, height);
        ASSERT_GE(from_reference, 0) << "the reference's size";
        EXPECT_LE(from_reference, c.max_diff);
        // The file's own numbers are far from sRGB's: the conversion ran.
        EXPECT_GT(worst_difference(got, file_bytes(fixture(c.name + ".raw.rgb")), width, height), c.max_diff + 2);
    }
    EXPECT_EQ(converted, 21);
}

TEST_F(ReaderColour, SrgbBrokenAndForeignProfilesLeaveThePixelsExactlyAsUntagged)
{
    int compared = 0;
    for (const ColourCase& c : colour_cases()) {
        if (c.reference.size() >= 4 && c.reference.compare(c.reference.size() - 4, 4, ".rgb") == 0)
            continue;
        SCOPED_TRACE(c.name + " against " + c.reference);
        ++compared;
        int width = 0, height = 0, twin_width = 0, twin_height = 0;
        const std::vector<uint8_t> got = opened(c.name, &width, &height);
        const std::vector<uint8_t> twin = opened(c.reference, &twin_width, &twin_height);
        ASSERT_FALSE(got.empty());
        ASSERT_FALSE(twin.empty());
        EXPECT_EQ(width, twin_width);
        EXPECT_EQ(height, twin_height);
        EXPECT_TRUE(got == twin);
    }
    EXPECT_EQ(compared, 15);
}

}  // namespace
