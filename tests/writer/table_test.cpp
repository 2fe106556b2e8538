// The output plug-in as the host binds it: one export, the table's bytes,
// the strings and the filter, and a module that imports only system DLLs.
#include <gtest/gtest.h>

#include <algorithm>

#include <string.h>

#include "module_files.h"
#include "plugin_module.h"

namespace {

class WriterTable : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the module wrapper is constructed
    // afresh every time. The tests assert the handle or table non-null before they use it.
    PluginModule module{dist_file("Vantrel.auo")};
};

TEST_F(WriterTable, ExportsOnlyTheUndecoratedTableGetter)
{
    ASSERT_NE(module.handle(), nullptr);
    EXPECT_EQ(module_export_names(module.handle()),
              std::vector<std::string>{"GetOutputPluginTable"});
}

TEST_F(WriterTable, ImportsOnlySystemDlls)
{
    ASSERT_NE(module.handle(), nullptr);
    std::vector<std::string> dlls = module_imported_dlls(module.handle());
    // An empty list would let the loop below pass without checking a single name.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls)
        EXPECT_TRUE(is_system_dll(dll)) << dll;
}

// Every format is encoded by the writer's own code and libraries: GDI+ is
// never loaded for it, and neither is COM.
TEST_F(WriterTable, ImportsNeitherGdiplusNorCom)
{
    ASSERT_NE(module.handle(), nullptr);
    const std::vector<std::string> dlls = module_imported_dlls(module.handle());
    // Kept in sorted order because the module's own import order is not part of the contract. The
    // whole list is compared, so an added, missing or repeated DLL fails the test.
    const std::vector<std::string> want = {"comctl32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"};
    std::vector<std::string> sorted = dlls;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, want);
}

TEST_F(WriterTable, SameTableEveryCallWithOnlyTheFilledWordsNonZero)
{
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(module.output_table(), table);

    const uint32_t* words = reinterpret_cast<const uint32_t*>(table);
    for (int i = 0; i < 26; ++i) {
        const int offset = i * 4;
        // Offsets 4 to 12 are words 1 to 3 and offsets 24 to 36 are words 6 to 9. The other 19 of
        // the 26 words must be zero, so a newly filled slot has to be added here as well.
        const bool filled = (offset >= 4 && offset <= 12) || (offset >= 24 && offset <= 36);
        if (filled)
            EXPECT_NE(words[i], 0u) << "offset " << offset;
        else
            EXPECT_EQ(words[i], 0u) << "offset " << offset;
    }
    EXPECT_STREQ(table->name, "Mivolet");
    EXPECT_STREQ(table->information, "Orbisk version 0.01 By Qelt");
}

TEST_F(WriterTable, FilterIsFivePairsEndingInTwoNuls)
{
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    static const char* const expected[] = {
        "Bitmap File (*.bmp)", "*.bmp",
        "Gif File (*.gif)", "*.gif",
        "Jpeg File (*.jpg,*.jpeg)", "*.jpg;*.jpeg",
        "PNG File(*.png)", "*.png",
        "Tiff File(*.tif,*.tiff)", "*.tif;*.tiff",
    };
    const char* p = table->file_filter;
    for (const char* want : expected) {
        ASSERT_NE(*p, '\0') << "filter ended before " << want;
        EXPECT_STREQ(p, want);
        // Steps over the string and its NUL to the start of the next one.
        p += strlen(p) + 1;
    }
    EXPECT_EQ(*p, '\0');
    // Here p stands on the NUL that ends the list, and the + 1 counts it in the 147 bytes.
    EXPECT_EQ(p + 1 - table->file_filter, 147);
    // Looking back three bytes covers the end of "*.tiff", its own NUL and the list's closing NUL.
    EXPECT_EQ(memcmp(p - 3, "ff\0\0", 4), 0);
}

}  // namespace
