// The pure naming helpers: splitting the output name, the frame-number
// pattern check and composing a frame's name within its buffer.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "writer/frame_name.h"

namespace {

bool cp932_lead_byte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* base;
    const char* ext;
};

void expect_split(const SplitCase& c, LeadBytePredicate lead)
{
    const NameSplit s = split_output_name(c.path, lead);
    const std::string path(c.path);
    ASSERT_LE(s.name_pos, s.dot_pos) << c.path;
    EXPECT_EQ(path.substr(0, s.name_pos), c.directory) << c.path;
    EXPECT_EQ(path.substr(s.name_pos, s.dot_pos - s.name_pos), c.base) << c.path;
    EXPECT_EQ(path.substr(s.dot_pos), c.ext) << c.path;
}

TEST(SplitOutputName, WorkedExamples)
{
    const SplitCase cases[] = {
        {"C:\\out\\clip.png", "C:\\out\\", "clip", ".png"},
        {"C:\\out\\clip.final.JPG", "C:\\out\\", "clip.final", ".JPG"},
        {"C:\\out\\clip", "C:\\out\\", "clip", ""},
        {"clip.bmp", "", "clip", ".bmp"},
        {"C:\\my.dir\\clip", "C:\\my.dir\\", "clip", ""},
        {"C:\\out\\.png", "C:\\out\\", "", ".png"},
        {"C:\\out\\", "C:\\out\\", "", ""},
        {"", "", "", ""},
        {"C:/out/clip.png", "", "C:/out/clip", ".png"},   // only '\' separates
        {"D:clip.x.y", "", "D:clip.x", ".y"},
    };
    for (const SplitCase& c : cases) {
        expect_split(c, nullptr);
        expect_split(c, cp932_lead_byte);   // plain ASCII splits the same
    }
}

TEST(SplitOutputName, ShiftJisTrailBytesAreNotSeparators)
{
    // 表 is 95 5C and ソ is 83 5C in code page 932.
    const SplitCase cases[] = {
        {"C:\\\x95\x5C\\\x83\x5C.png", "C:\\\x95\x5C\\", "\x83\x5C", ".png"},
        {"C:\\out\\\x95\x5C", "C:\\out\\", "\x95\x5C", ""},
        {"\x83\x5C\x83\x5C.bmp", "", "\x83\x5C\x83\x5C", ".bmp"},
    };
    for (const SplitCase& c : cases)
        expect_split(c, cp932_lead_byte);

    // A lead byte right before the NUL has no trail byte to swallow.
    expect_split({"C:\\a\\b\x95", "C:\\a\\", "b\x95", ""}, cp932_lead_byte);
    // Read as single bytes the same name splits at the trail byte.
    expect_split({"C:\\out\\\x95\x5C.png", "C:\\out\\\x95\x5C", "", ".png"}, nullptr);
}

struct PatternCase {
    const char* pattern;
    bool acceptable;
};

TEST(FramePattern, GrammarTable)
{
    const PatternCase cases[] = {
        {"_%04d", true}, {"", true}, {"frame", true}, {"-%06d", true},
        {"%x", true}, {"%X", true}, {"%#x", true}, {"%u", true}, {"%i", true},
        {"%ld", true}, {"%-8d", true}, {"%.5d", true}, {"%08.3d", true},
        {"%%", true}, {"100%%_%d", true}, {"%%d", true}, {"%d%%", true},
        {"%-0#10lx", true}, {"\x82\xA0%d", true},
        {"%s", false}, {"%n", false}, {"%S", false}, {"%c", false},
        {"%p", false}, {"%I64d", false}, {"%hd", false}, {"%ls", false},
        {"%*d", false}, {"%.*d", false}, {"%d%d", false}, {"%%%d%d", false},
        {"%", false}, {"abc%", false}, {"%-", false}, {"%5", false},
        {"%lld", false}, {"%+d", false}, {"% d", false}, {"%e", false},
        {"%1$d", false}, {"%o", false}, {"%-0#260d", false}, {"%.300d", false},
        {"%259d", true}, {"%260d", false}, {"%99999999999d", false},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(frame_pattern_is_acceptable(c.pattern, strlen(c.pattern) + 1), c.acceptable)
            << '"' << c.pattern << '"';
}

TEST(FramePattern, RefusesAPatternWithoutNulInItsBuffer)
{
    char blob[256];
    memset(blob, 'a', sizeof blob);
    EXPECT_FALSE(frame_pattern_is_acceptable(blob, sizeof blob));
    blob[255] = '\0';
    EXPECT_TRUE(frame_pattern_is_acceptable(blob, sizeof blob));
}

TEST(FramePattern, LongestTextFitsTheNumberBuffer)
{
    std::string literal(249, 'a');
    EXPECT_TRUE(frame_pattern_is_acceptable((literal + "%d").c_str(), 256));  // 249 + 10
    EXPECT_FALSE(frame_pattern_is_acceptable((literal + "a%d").c_str(), 256));
    std::string plain(255, 'b');
    EXPECT_TRUE(frame_pattern_is_acceptable(plain.c_str(), 256));
}

TEST(FramePattern, BoundIsNeverBelowWhatTheFormatterWrites)
{
    const char* patterns[] = {"_%04d", "%d", "%x", "%#X", "%-12u", "%.11i", "%#.9lx",
                              "%%%d", "%0#15x", "ab%%cd"};
    const int32_t indexes[] = {0, 1, 9999, 10000, 0x7FFFFFFF, 0x10000000};
    for (const char* pattern : patterns) {
        const size_t bound = frame_pattern_longest_text(pattern, strlen(pattern) + 1);
        ASSERT_NE(bound, SIZE_MAX) << pattern;
        for (int32_t index : indexes) {
            char text[512];
            const int written = snprintf(text, sizeof text, pattern, index);
            EXPECT_LE(static_cast<size_t>(written), bound) << pattern << " " << index;
        }
    }
}

TEST(ComposeFrameName, WritesAfterTheDirectoryAndRefusesWhatDoesNotFit)
{
    char path[NAME_BUFFER_SIZE] = "C:\\out\\";
    ASSERT_TRUE(compose_frame_name(path, sizeof path, 7, "clip", "_0000", ".png"));
    EXPECT_STREQ(path, "C:\\out\\clip_0000.png");

    // 7 + 247 + 5 = 259 bytes is the longest name with its NUL.
    const std::string base(247, 'b');
    ASSERT_TRUE(compose_frame_name(path, sizeof path, 7, base.c_str(), "_0001", ""));
    EXPECT_EQ(strlen(path), 259u);

    char before[NAME_BUFFER_SIZE];
    memcpy(before, path, sizeof path);
    const std::string longer(248, 'b');
    EXPECT_FALSE(compose_frame_name(path, sizeof path, 7, longer.c_str(), "_0001", ""));
    EXPECT_EQ(memcmp(before, path, sizeof path), 0);
    EXPECT_FALSE(compose_frame_name(path, sizeof path, sizeof path, "", "", ""));
}

TEST(TemporaryFrameName, SameFolderAndLengthFirstLetterMarked)
{
    const struct {
        const char16_t* file;
        const char16_t* temporary;   // null: refused
    } cases[] = {
        {u"C:\\out\\clip_0000.png", u"C:\\out\\~lip_0000.png"},
        {u"clip_0007.bmp", u"~lip_0007.bmp"},
        {u"C:\\out\\_0002", u"C:\\out\\~0002"},
        {u"C:\\out\\~x_0001.png", u"C:\\out\\#x_0001.png"},     // never its own name
        {u"C:/out/clip_0000.png", u"C:/out/~lip_0000.png"},         // '/' separates for the file system
        {u"C:clip_0000.png", u"C:~lip_0000.png"},                   // so does a drive's ':'
        {u"\\\\server\\share\\a.png", u"\\\\server\\share\\~.png"},
        {u"C:\\out\\", nullptr},                                 // a folder, no file name
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        char16_t out[NAME_BUFFER_SIZE] = u"untouched";
        const bool made = temporary_frame_name(c.file, out, NAME_BUFFER_SIZE);
        EXPECT_EQ(made, c.temporary != nullptr);
        EXPECT_EQ(std::u16string(out), std::u16string(c.temporary ? c.temporary : u"untouched"));
    }
}

TEST(TemporaryFrameName, FitsWhereTheFrameNameFits)
{
    std::u16string file = u"C:\\out\\" + std::u16string(NAME_BUFFER_SIZE - 1 - 7, u'n');
    char16_t out[NAME_BUFFER_SIZE];
    ASSERT_TRUE(temporary_frame_name(file.c_str(), out, NAME_BUFFER_SIZE));
    EXPECT_EQ(std::u16string(out).size(), file.size());
    file += u'n';
    EXPECT_FALSE(temporary_frame_name(file.c_str(), out, NAME_BUFFER_SIZE));
}

}  // namespace
