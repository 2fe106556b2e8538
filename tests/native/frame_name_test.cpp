// The pure naming helpers: splitting the output name, the frame-number
// pattern check and composing a frame's name within its buffer.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "writer/naming/frame_name.h"

namespace {

// The parameter is unsigned because a signed char would turn 0x95 negative and fail both ranges.
// The gap 0xA0 to 0xDF holds single-byte characters, half-width katakana among them, so they must
// not swallow the byte after them.
bool cp932_lead_byte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The three expected parts joined give `path` again: `directory` keeps its closing backslash and
// `ext` keeps its dot.
struct SplitCase {
    const char* path;
    const char* directory;
    const char* base;
    const char* ext;
};

// Rebuilds the three parts from the two offsets the split returns. For "C:\out\clip.png", name_pos
// 7 and dot_pos 11 give "C:\out\", "clip" and ".png". A name without an extension has dot_pos at
// the end of the string, where substr still gives an empty text.
void expect_split(const SplitCase& c, LeadBytePredicate lead)
{
    const NameSplit s = split_output_name(c.path, lead);
    const std::string path(c.path);
    // Checked first because the base's length is an unsigned difference that would wrap if the dot
    // came before the name. A failure leaves only this helper, so the caller's remaining rows
    // still run.
    ASSERT_LE(s.name_pos, s.dot_pos) << c.path;
    EXPECT_EQ(path.substr(0, s.name_pos), c.directory) << c.path;
    EXPECT_EQ(path.substr(s.name_pos, s.dot_pos - s.name_pos), c.base) << c.path;
    EXPECT_EQ(path.substr(s.dot_pos), c.ext) << c.path;
}

TEST(SplitOutputName, WorkedExamples)
{
    // The dot that counts is the last one after the last backslash: the one in "my.dir" belongs to
    // the directory, and "clip.final.JPG" loses only ".JPG". For "C:\out\.png" both offsets are 7,
    // which leaves an empty base.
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

// The trail byte 0x5C has the value of a backslash, so only pairing bytes from the front tells
// them apart. In the first row the separators are at offsets 2 and 5, while the 0x5C at 4 and 7
// are halves of characters: name_pos is 6 and dot_pos 8.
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
    // Accepted is plain text with at most one conversion out of d, i, u, x and X, with an optional
    // single l. A percent pair is text, so "%%d" has no conversion, while "%%%d%d" is a pair
    // followed by two. The longest possible text is 259 characters: "%#257x" reaches it with its
    // prefix, 257 + 2, and "%#258x" passes it.
    const PatternCase cases[] = {
        {"_%04d", true}, {"", true}, {"frame", true}, {"-%06d", true},
        {"%x", true}, {"%X", true}, {"%#x", true}, {"%u", true}, {"%i", true},
        {"%ld", true}, {"%-8d", true}, {"%.5d", true}, {"%08.3d", true},
        {"%%", true}, {"100%%_%d", true}, {"%%d", true}, {"%d%%", true},
        {"%-0#10lx", true}, {"\x82\xA0%d", true},
        // Flags in any order and repeated, as printf reads them.
        {"%0-5d", true}, {"%--5d", true}, {"%0#8x", true}, {"%#-8x", true}, {"%#0#0x", true},
        {"%s", false}, {"%n", false}, {"%S", false}, {"%c", false},
        {"%p", false}, {"%I64d", false}, {"%hd", false}, {"%ls", false},
        {"%*d", false}, {"%.*d", false}, {"%d%d", false}, {"%%%d%d", false},
        {"%", false}, {"abc%", false}, {"%-", false}, {"%5", false},
        {"%lld", false}, {"%+d", false}, {"% d", false}, {"%e", false},
        {"%1$d", false}, {"%o", false}, {"%-0#260d", false}, {"%.300d", false},
        {"%259d", true}, {"%260d", false}, {"%99999999999d", false},
        // The 0x of '#' stands outside the width.
        {"%#257x", true}, {"%#258x", false}, {"%-#258X", false}, {"%#0258x", false},
        {"%#259d", true}, {"%#.257x", true}, {"%#.258x", false},
    };
    // The + 1 counts the NUL as part of the buffer; without it each row would be a pattern with no
    // terminator and be refused.
    for (const PatternCase& c : cases)
        EXPECT_EQ(frame_pattern_is_acceptable(c.pattern, strlen(c.pattern) + 1), c.acceptable)
            << '"' << c.pattern << '"';
}

TEST(FramePattern, RefusesAPatternWithoutNulInItsBuffer)
{
    char blob[256];
    memset(blob, 'a', sizeof blob);
    EXPECT_FALSE(frame_pattern_is_acceptable(blob, sizeof blob));
    // Now 255 characters and a NUL, well under the length limit, so the terminator alone decides
    // between the two results.
    blob[255] = '\0';
    EXPECT_TRUE(frame_pattern_is_acceptable(blob, sizeof blob));
    char number[NAME_BUFFER_BYTES] = "untouched";
    blob[255] = 'a';
    // The formatter must make the same check itself and not rely on a caller having asked
    // frame_pattern_is_acceptable before.
    EXPECT_FALSE(format_frame_number(number, sizeof number, blob, sizeof blob, 0));
}

TEST(FramePattern, LongestTextFitsTheNumberBuffer)
{
    // The 10 is the digit count of INT32_MAX, 2147483647, since a pattern is judged by its text at
    // the largest index. One more literal character makes 260, which leaves no room for the NUL.
    std::string literal(249, 'a');
    EXPECT_TRUE(frame_pattern_is_acceptable((literal + "%d").c_str(), 256));  // 249 + 10
    EXPECT_FALSE(frame_pattern_is_acceptable((literal + "a%d").c_str(), 256));
    std::string plain(255, 'b');
    EXPECT_TRUE(frame_pattern_is_acceptable(plain.c_str(), 256));
}

struct NumberCase {
    const char* pattern;
    int32_t index;
    const char* text;
};

// The texts wsprintfA gives under Wine for these patterns (the flags in the
// order it reads them), except where it drops digits for '#' with a
// decimal conversion; writer_patterns checks the whole table against it.
TEST(FormatFrameNumber, TextsOfTheFormatterItReplaces)
{
    const NumberCase cases[] = {
        {"_%04d", 0, "_0000"}, {"_%04d", 12, "_0012"}, {"_%04d", 12345, "_12345"},
        {"%d", INT32_MAX, "2147483647"}, {"%u", 7, "7"}, {"%i", 7, "7"}, {"%ld", 7, "7"},
        {"%x", 255, "ff"}, {"%X", 255, "FF"}, {"%lx", INT32_MAX, "7fffffff"},
        {"%5d", 42, "   42"}, {"%-5d", 42, "42   "}, {"%05d", 42, "00042"},
        {"%.3d", 7, "007"}, {"%5.3d", 7, "  007"}, {"%-5.3x", 10, "00a  "},
        // Precision 0, or a point alone, still gives one digit.
        {"%.0d", 0, "0"}, {"%.d", 0, "0"}, {"%5.0x", 0, "    0"},
        // '0' widens the digits to the width, past the precision, unless '-'.
        {"%05.3d", 1, "00001"}, {"%-05d", 3, "3    "}, {"%-05.3d", 3, "003  "},
        {"%012x", INT32_MAX, "00007fffffff"},
        // '#': 0x for 0 too, in front of the padded digits.
        {"%#x", 0, "0x0"}, {"%#X", 255, "0XFF"}, {"%#.3x", 1, "0x001"},
        {"%#5x", 0, "    0x0"}, {"%-#5x", 1, "0x1    "}, {"%#08x", 1, "0x00000001"},
        {"%-#012.8x", 255, "0x000000ff    "},
        // '#' on a decimal conversion does nothing.
        {"%#d", 7, "7"}, {"%#5.3d", 0, "  000"}, {"%-#12.8u", 9, "00000009    "},
        // Plain text and percent pairs around the conversion.
        {"%%%d%%", 5, "%5%"}, {"", 3, ""}, {"abc", 3, "abc"}, {"%%", 1, "%"},
    };
    for (const NumberCase& c : cases) {
        char number[NAME_BUFFER_BYTES];
        // An ASSERT, because `number` is uninitialised and must not be compared as a string after
        // a refusal.
        ASSERT_TRUE(format_frame_number(number, sizeof number, c.pattern, strlen(c.pattern) + 1, c.index))
            << c.pattern;
        EXPECT_STREQ(number, c.text) << '"' << c.pattern << "\" " << c.index;
    }
}

// Flags read as a set: every order and repeat gives the text of the order
// wsprintfA reads ('-', '#', '0').
TEST(FormatFrameNumber, FlagOrderAndRepeatsDoNotMatter)
{
    // '-' cancels '0' wherever it stands, so "%0-5d" pads with spaces on the right. In "%00d" both
    // zeros are flags and no width is left.
    const NumberCase cases[] = {
        {"%0-5d", 3, "3    "}, {"%--5d", 3, "3    "}, {"%0#8x", 1, "0x00000001"},
        {"%#-8x", 1, "0x1       "}, {"%-0#10lx", 1, "0x1         "}, {"%00d", 1, "1"},
        {"%#0#x", 1, "0x1"}, {"%0-0-#.3X", 10, "0X00A"},
    };
    for (const NumberCase& c : cases) {
        char number[NAME_BUFFER_BYTES];
        ASSERT_TRUE(format_frame_number(number, sizeof number, c.pattern, strlen(c.pattern) + 1, c.index))
            << c.pattern;
        EXPECT_STREQ(number, c.text) << '"' << c.pattern << '"';
    }
}

// The digit count never falls as the index grows, and width and precision only set a minimum, so
// the text at INT32_MAX is the longest. For "_%04d" that is 1 + 10 = 11, for "%#.9lx" 2 + 9 = 11.
TEST(FormatFrameNumber, BoundIsTheTextAtTheLargestIndex)
{
    const char* patterns[] = {"_%04d", "%d", "%x", "%#X", "%-12u", "%.11i", "%#.9lx",
                              "%%%d", "%0#15x", "%-#15x", "ab%%cd", "%#257x", "%259d"};
    // 9999 and 10000 straddle the step past four decimal digits, and 0x10000000 is the first index
    // with eight hex digits.
    const int32_t indexes[] = {0, 1, 9999, 10000, 0x10000000, INT32_MAX};
    for (const char* pattern : patterns) {
        const size_t bound = frame_pattern_longest_text(pattern, strlen(pattern) + 1);
        // Strictly less, to leave a byte for the NUL.
        ASSERT_LT(bound, NAME_BUFFER_BYTES) << pattern;
        for (int32_t index : indexes) {
            char number[NAME_BUFFER_BYTES];
            ASSERT_TRUE(format_frame_number(number, sizeof number, pattern, strlen(pattern) + 1, index));
            EXPECT_LE(strlen(number), bound) << pattern << " " << index;
            // Equality here shows that the bound is tight; a bound that was merely large enough
            // would refuse patterns that fit.
            if (index == INT32_MAX) {
                EXPECT_EQ(strlen(number), bound) << pattern;
            }
        }
    }
}

TEST(FormatFrameNumber, RefusesWhatItMustNotFormat)
{
    char number[16];
    memset(number, 'Z', sizeof number);
    // A buffer one byte short of the text and its NUL is never overrun.
    EXPECT_FALSE(format_frame_number(number, 5, "_%04d", 6, 1));
    // The buffer was declared as 5 bytes, so the 11 after them must still hold the fill. What a
    // refused call leaves in the first 5 is not checked.
    EXPECT_EQ(std::string(number + 5, 11), std::string(11, 'Z'));
    EXPECT_TRUE(format_frame_number(number, 6, "_%04d", 6, 1));
    EXPECT_STREQ(number, "_0001");
    EXPECT_FALSE(format_frame_number(number, sizeof number, "_%04d", 6, -1));
    EXPECT_FALSE(format_frame_number(number, sizeof number, "%d%d", 5, 1));
    EXPECT_FALSE(format_frame_number(number, sizeof number, "%s", 3, 1));
    // Even an empty text needs one byte for its NUL.
    EXPECT_FALSE(format_frame_number(number, 0, "", 1, 1));
}

TEST(ComposeFrameName, WritesAfterTheDirectoryAndRefusesWhatDoesNotFit)
{
    char path[NAME_BUFFER_BYTES] = "C:\\out\\";
    ASSERT_TRUE(compose_frame_name(path, sizeof path, 7, "clip", "_0000", ".png"));
    EXPECT_STREQ(path, "C:\\out\\clip_0000.png");

    // 7 + 247 + 5 = 259 bytes is the longest name with its NUL.
    const std::string base(247, 'b');
    // The same buffer is used again: writing starts at offset 7, so the directory survives from
    // one frame's name to the next.
    ASSERT_TRUE(compose_frame_name(path, sizeof path, 7, base.c_str(), "_0001", ""));
    EXPECT_EQ(strlen(path), 259u);

    // Keeps the whole buffer, bytes after the NUL included. The next name would be 7 + 248 + 5 =
    // 260 characters, and its refusal must come before the first write, leaving the earlier name
    // whole.
    char before[NAME_BUFFER_BYTES];
    memcpy(before, path, sizeof path);
    const std::string longer(248, 'b');
    EXPECT_FALSE(compose_frame_name(path, sizeof path, 7, longer.c_str(), "_0001", ""));
    EXPECT_EQ(memcmp(before, path, sizeof path), 0);
    // A directory as long as the buffer leaves no byte even for the NUL of an empty name.
    EXPECT_FALSE(compose_frame_name(path, sizeof path, sizeof path, "", "", ""));
}

TEST(TemporaryFrameName, OwnMarkedNameInTheFramesFolder)
{
    // What follows the last separator is replaced by the marked name: the process id as eight
    // upper-case hex digits, then the attempt in unpadded decimal. Unlike split_output_name, '/'
    // and ':' end the folder here too.
    const struct {
        const char16_t* file;
        uint32_t process_id;
        uint32_t attempt;
        const char16_t* temporary;   // null: refused
    } cases[] = {
        {u"C:\\out\\clip_0000.png", 0x1A2C, 0, u"C:\\out\\~Vantrel-00001A2C-0.tmp"},
        {u"clip_0007.bmp", 0xFFFFFFFF, 31, u"~Vantrel-FFFFFFFF-31.tmp"},
        {u"C:\\out\\_0002", 0, 4294967295u, u"C:\\out\\~Vantrel-00000000-4294967295.tmp"},
        {u"C:/out/clip_0000.png", 0xABCDEF12, 1, u"C:/out/~Vantrel-ABCDEF12-1.tmp"},   // '/' separates for the file system
        {u"C:clip_0000.png", 7, 0, u"C:~Vantrel-00000007-0.tmp"},                        // so does a drive's ':'
        {u"\\\\?\\C:\\out\\c.png", 7, 2, u"\\\\?\\C:\\out\\~Vantrel-00000007-2.tmp"},
        {u"\\\\server\\share\\a.png", 7, 0, u"\\\\server\\share\\~Vantrel-00000007-0.tmp"},
        {u"C:\\out\\", 7, 0, nullptr},                                                   // a folder, no file name
        {u"", 7, 0, nullptr},
    };
    for (const auto& c : cases) {
        // The known text shows that a refusal writes nothing.
        char16_t out[NAME_BUFFER_UNITS] = u"untouched";
        const bool made = temporary_frame_name(c.file, c.process_id, c.attempt, out, NAME_BUFFER_UNITS);
        EXPECT_EQ(made, c.temporary != nullptr);
        EXPECT_EQ(std::u16string(out), std::u16string(c.temporary ? c.temporary : u"untouched"));
    }
}

TEST(TemporaryFrameName, RefusesWhatDoesNotFitLeavingTheBufferAlone)
{
    // 3 + 232 + 1 = 236 characters of folder, which with the 23 of the temporary name fill the
    // buffer up to its NUL.
    const std::u16string folder = u"C:\\" + std::u16string(NAME_BUFFER_UNITS - 4 - 24, u'd') + u"\\";
    const std::u16string file = folder + u"c.png";
    char16_t out[NAME_BUFFER_UNITS] = u"untouched";
    // The folder and "~Vantrel-00000001-0.tmp" (23) are 259 characters.
    ASSERT_TRUE(temporary_frame_name(file.c_str(), 1, 0, out, NAME_BUFFER_UNITS));
    EXPECT_EQ(std::u16string(out).size(), NAME_BUFFER_UNITS - 1);
    std::u16string kept(out);
    // Attempt 10 has one digit more than attempt 0, which makes 260 characters and pushes the NUL
    // out of the buffer.
    EXPECT_FALSE(temporary_frame_name(file.c_str(), 1, 10, out, NAME_BUFFER_UNITS));
    EXPECT_EQ(std::u16string(out), kept);
}

TEST(LongPathForm, FullPathsOnlyEachInItsOwnForm)
{
    // Windows takes a path behind "\\?\" literally, without resolving it against a current folder
    // or drive, so relative, drive-relative and rooted names are refused. A share's two leading
    // backslashes give way to "\\?\UNC\", and a path already in the long form is copied unchanged.
    const struct {
        const char16_t* full;
        const char16_t* long_form;   // null: refused
    } cases[] = {
        {u"C:\\out\\clip_0000.png", u"\\\\?\\C:\\out\\clip_0000.png"},
        {u"z:\\a", u"\\\\?\\z:\\a"},
        {u"\\\\server\\share\\a.png", u"\\\\?\\UNC\\server\\share\\a.png"},
        {u"\\\\?\\C:\\out\\a.png", u"\\\\?\\C:\\out\\a.png"},
        {u"\\\\.\\COM1", nullptr}, {u"\\??\\C:\\a", nullptr}, {u"clip.png", nullptr},
        {u"C:clip.png", nullptr}, {u"\\out\\clip.png", nullptr}, {u"", nullptr},
    };
    for (const auto& c : cases) {
        char16_t out[NAME_BUFFER_UNITS] = u"untouched";
        EXPECT_EQ(long_path_form(c.full, out, NAME_BUFFER_UNITS), c.long_form != nullptr);
        EXPECT_EQ(std::u16string(out), std::u16string(c.long_form ? c.long_form : u"untouched"));
    }
    // "\\?\" and 6 characters need 11 with the NUL.
    char16_t small[11] = u"kept";
    // Seven characters and the prefix make 11, which leaves no room for the NUL.
    EXPECT_FALSE(long_path_form(u"C:\\abcd", small, 11));
    EXPECT_EQ(std::u16string(small), u"kept");
    EXPECT_TRUE(long_path_form(u"C:\\abc", small, 11));
    EXPECT_EQ(std::u16string(small), u"\\\\?\\C:\\abc");
}

}  // namespace
