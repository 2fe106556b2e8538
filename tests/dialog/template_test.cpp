// The dialog template "CONFIG" as the built module carries it, read back
// word by word and compared with what the dialog must look like.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "expected_template.h"
#include "plugin_module.h"

namespace {

// Walks a DLGTEMPLATE's words; every read is bounds-checked.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t offset() const { return offset_; }

    uint16_t word()
    {
        // Stays 0 when the read fails, so callers get a defined value and must ask ok() whether it
        // was real.
        uint16_t value = 0;
        read(&value, sizeof value);
        return value;
    }
    uint32_t dword()
    {
        uint32_t value = 0;
        read(&value, sizeof value);
        return value;
    }
    std::u16string string()
    {
        std::u16string text;
        // Ends at the NUL, which is consumed but not stored, or at the end of the data, so a
        // string without a terminator cannot run on.
        for (uint16_t c = word(); ok_ && c != 0; c = word())
            text.push_back(static_cast<char16_t>(c));
        return text;
    }
    // Rounds up to a multiple of 4 counted from the start of the template: 5 becomes 8, and 8
    // stays 8.
    void align_dword() { offset_ = (offset_ + 3) & ~size_t(3); }

private:
    void read(void* out, size_t n)
    {
        // A failed read does not advance. With 2 bytes left a dword() fails but a later word()
        // still succeeds, so ok_ is never set back to true and one check after a run of reads
        // covers them all.
        if (offset_ + n > size_) {
            ok_ = false;
            return;
        }
        memcpy(out, data_ + offset_, n);
        offset_ += n;
    }

    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

class ConfigTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr);
        // The language is part of the lookup, since the same name may exist under several.
        HRSRC found = FindResourceExA(module.handle(), RT_DIALOG, "CONFIG",
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_NE(found, nullptr) << "no dialog CONFIG under LANGID 1033";
        HGLOBAL loaded = LoadResource(module.handle(), found);
        ASSERT_NE(loaded, nullptr);
        data = static_cast<const BYTE*>(LockResource(loaded));
        // SizeofResource takes the HRSRC from the search, not the handle from LoadResource.
        size = SizeofResource(module.handle(), found);
        ASSERT_NE(data, nullptr);
    }

    // The resource bytes lie inside the loaded module, so data is valid only while this member
    // lives and needs no freeing.
    PluginModule module{dist_file("Vantrel.auo")};
    const BYTE* data = nullptr;
    size_t size = 0;
};

TEST_F(ConfigTemplate, IsTheClassicFormWithTheDialogsProperties)
{
    TemplateReader t(data, size);
    // An extended template starts with the words 1 and 0xFFFF, which read as 0xFFFF0001 and cannot
    // equal the expected style.
    EXPECT_EQ(t.dword(), EXPECTED_DIALOG_STYLE);   // also rules out DLGTEMPLATEEX
    EXPECT_EQ(t.dword(), 0u) << "extended style";
    EXPECT_EQ(t.word(), 7) << "control count";
    EXPECT_EQ(static_cast<int16_t>(t.word()), 0) << "x";
    EXPECT_EQ(static_cast<int16_t>(t.word()), 0) << "y";
    EXPECT_EQ(static_cast<int16_t>(t.word()), EXPECTED_DIALOG_CX);
    EXPECT_EQ(static_cast<int16_t>(t.word()), EXPECTED_DIALOG_CY);
    // A single zero word stands for "none" here and for the standard dialog class in the next
    // field; anything else would be followed by more words and shift the later reads.
    EXPECT_EQ(t.word(), 0) << "menu";
    EXPECT_EQ(t.word(), 0) << "window class";
    EXPECT_EQ(t.string(), EXPECTED_CAPTION);
    // Point size and face are present only because the style includes DS_SETFONT; without that bit
    // the controls would follow the caption directly.
    EXPECT_EQ(t.word(), EXPECTED_POINT_SIZE);
    EXPECT_EQ(t.string(), EXPECTED_FONT);
    EXPECT_TRUE(t.ok());
}

TEST_F(ConfigTemplate, HoldsTheSevenControlsInTabOrderAndNothingElse)
{
    TemplateReader t(data, size);
    t.dword();  // style
    t.dword();  // extended style
    // Stops the test on a mismatch, since the walk below relies on one table row for each control.
    ASSERT_EQ(t.word(), 7);
    for (int i = 0; i < 6; ++i)
        t.word();   // x, y, cx, cy, menu, class
    t.string();     // caption
    t.word();       // point size
    t.string();     // face

    int row = 1;
    for (const ExpectedControl& want : EXPECTED_CONTROLS) {
        SCOPED_TRACE("control " + std::to_string(row++));
        // Controls start on 4-byte boundaries, but the strings before them end on any 2-byte one.
        // Without this step the style could be read from padding.
        t.align_dword();
        EXPECT_EQ(t.dword(), want.style);
        EXPECT_EQ(t.dword(), 0u) << "extended style";
        EXPECT_EQ(static_cast<int16_t>(t.word()), want.x);
        EXPECT_EQ(static_cast<int16_t>(t.word()), want.y);
        EXPECT_EQ(static_cast<int16_t>(t.word()), want.cx);
        EXPECT_EQ(static_cast<int16_t>(t.word()), want.cy);
        EXPECT_EQ(t.word(), want.id);
        if (want.class_name == nullptr) {
            // A first word of 0xFFFF announces an atom in the next word; otherwise that word is
            // already the first letter of the class name.
            EXPECT_EQ(t.word(), 0xFFFF) << "class given by atom";
            EXPECT_EQ(t.word(), want.class_atom);
        } else {
            // By name, exactly as spelled: not the upper-cased form.
            EXPECT_EQ(t.string(), want.class_name);
        }
        // An empty text is still stored as one zero word, which string() consumes.
        EXPECT_EQ(t.string(), want.text);
        EXPECT_EQ(t.word(), 0) << "creation data";
        ASSERT_TRUE(t.ok()) << "template ends inside the control";
    }
    // No alignment follows the last control, so the offset is its exact end and even two bytes of
    // padding would show.
    EXPECT_EQ(t.offset(), size) << "bytes after the last control";
}

}  // namespace
