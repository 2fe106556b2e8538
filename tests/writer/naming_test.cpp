// Frame file names formed from the host's output file name, in the ANSI
// code page the run was built for: 932 (the host's users) or 1252. Files
// are written for real and looked up by the name each row expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_host.h"
#include "plugin_module.h"
#include "seam_recorder.h"

#ifndef EXPECTED_ACP
#error "EXPECTED_ACP names the code page this run is for"
#endif

namespace {

// Shift-JIS characters whose second byte is 0x5C, the byte of '\'.
#define SJIS_HYO "\x95\x5C"     // 表
#define SJIS_SO "\x83\x5C"      // ソ
#define SJIS_JI "\x8E\xA6"      // 示
#define SJIS_FU "\x83\x74"      // フ
#define SJIS_TO "\x83\x67"      // ト

enum Kind { BMP, PNG, JPEG };

struct NamingRow {
    const char* output;     // "D" stands for the row's own directory
    int frame;
    const char* expected;
    Kind kind;
};

const NamingRow worked_examples[] = {
    {"D\\out\\clip.png", 0, "D\\out\\clip_0000.png", PNG},
    {"D\\out\\clip.final.JPG", 3, "D\\out\\clip.final_0003.JPG", JPEG},
    {"D\\out\\clip", 0, "D\\out\\clip_0000", BMP},
    {"clip.bmp", 7, "clip_0007.bmp", BMP},
    {"D\\my.dir\\clip", 0, "D\\my.dir\\clip_0000", BMP},
    {"D\\out\\.png", 1, "D\\out\\_0001.png", PNG},
    {"D\\out\\", 2, "D\\out\\_0002", BMP},
    {"", 1, "_0001", BMP},
    {"D\\out\\clip.Png", 0, "D\\out\\clip_0000.Png", PNG},
};

#if EXPECTED_ACP == 932
const NamingRow code_page_rows[] = {
    {"D\\" SJIS_HYO SJIS_JI "\\" SJIS_SO SJIS_FU SJIS_TO ".png", 1,
     "D\\" SJIS_HYO SJIS_JI "\\" SJIS_SO SJIS_FU SJIS_TO "_0001.png", PNG},
    // The trail byte after '.' must not end the extension.
    {"D\\" SJIS_SO "\\clip." SJIS_HYO, 0, "D\\" SJIS_SO "\\clip_0000." SJIS_HYO, BMP},
    {"D\\" SJIS_HYO "\\" SJIS_SO ".jpg", 0, "D\\" SJIS_HYO "\\" SJIS_SO "_0000.jpg", JPEG},
};
#else
const NamingRow code_page_rows[] = {
    {"D\\caf\xE9\\d\xE9j\xE0.bmp", 0, "D\\caf\xE9\\d\xE9j\xE0_0000.bmp", BMP},
    // Outside a double-byte code page 0x5C always separates.
    {"D\\x\x95\\a.png", 0, "D\\x\x95\\a_0000.png", PNG},
};
#endif

std::string in_dir(const std::string& dir, const char* relative)
{
    std::string path = relative;
    if (!path.empty() && path[0] == 'D')
        return dir + path.substr(1);
    return dir + "\\" + path;
}

std::string parent_of(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

const char* kind_name(Kind kind)
{
    return kind == PNG ? "PNG" : kind == JPEG ? "JPEG" : "BMP";
}

bool holds(const std::vector<uint8_t>& bytes, Kind kind)
{
    static const std::vector<uint8_t> magic[] = {{0x42, 0x4D}, {0x89, 'P', 'N', 'G'}, {0xFF, 0xD8}};
    const std::vector<uint8_t>& m = magic[kind];
    return bytes.size() > m.size() && std::equal(m.begin(), m.end(), bytes.begin());
}

class Naming : public ::testing::Test {
protected:
    PluginModule module{dist_file("Vantrel.auo")};

    void check_rows(const NamingRow* rows, size_t count)
    {
        OUTPUT_PLUGIN_TABLE* table = module.output_table();
        ASSERT_NE(table, nullptr);
        for (size_t i = 0; i < count; ++i) {
            const NamingRow& row = rows[i];
            const std::string dir = fresh_test_dir("." + std::to_string(i));
            // Rows without a directory part land in the current directory.
            ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
            const std::string output = row.output[0] == 'D' ? in_dir(dir, row.output) : row.output;
            const std::string expected = in_dir(dir, row.expected);
            make_dirs(parent_of(expected));

            ExportHost host;
            host.width = 2;
            host.height = 2;
            host.frames = row.frame + 1;
            OUTPUT_INFO oi = host.info(output.c_str());
            EXPECT_EQ(table->func_output(&oi), 1) << row.output;
            EXPECT_TRUE(file_exists(expected)) << row.output << " -> " << row.expected;
            EXPECT_EQ(files_in(parent_of(expected)).size(), static_cast<size_t>(row.frame + 1))
                << row.output;
            EXPECT_TRUE(holds(file_bytes(expected), row.kind))
                << row.expected << " should hold " << kind_name(row.kind);
        }
        SetCurrentDirectoryA(TEST_OUTPUT_DIR);
    }
};

TEST_F(Naming, RunsUnderTheCodePageItWasBuiltFor)
{
    EXPECT_EQ(GetACP(), static_cast<UINT>(EXPECTED_ACP));
}

TEST_F(Naming, WorkedExamples)
{
    check_rows(worked_examples, sizeof worked_examples / sizeof worked_examples[0]);
}

TEST_F(Naming, NamesInTheCodePage)
{
    ASSERT_EQ(GetACP(), static_cast<UINT>(EXPECTED_ACP));
    check_rows(code_page_rows, sizeof code_page_rows / sizeof code_page_rows[0]);
}

#if EXPECTED_ACP == 932
// The file on disk carries the Japanese name, not its bytes read as 1252.
TEST_F(Naming, ShiftJisNameReachesTheFileSystemAsUnicode)
{
    ASSERT_EQ(GetACP(), 932u);
    OUTPUT_PLUGIN_TABLE* table = module.output_table();
    ASSERT_NE(table, nullptr);
    const std::string dir = fresh_test_dir();
    make_dirs(dir + "\\" SJIS_HYO SJIS_JI);
    const std::string output = dir + "\\" SJIS_HYO SJIS_JI "\\" SJIS_SO SJIS_FU SJIS_TO ".bmp";
    ExportHost host;
    OUTPUT_INFO oi = host.info(output.c_str());
    ASSERT_EQ(table->func_output(&oi), 1);

    WCHAR wide_dir[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wide_dir, MAX_PATH), 0);
    const std::wstring expected = std::wstring(wide_dir) +
        L"\\\u8868\u793a\\\u30bd\u30d5\u30c8_0002.bmp";
    EXPECT_NE(GetFileAttributesW(expected.c_str()), INVALID_FILE_ATTRIBUTES);
}
#endif

// Frame indexes past 9999 get more digits; run through the probe with
// frame files that only record, so twelve thousand frames stay quick.
class LongNaming : public ProbeTest {};

TEST_F(LongNaming, FrameIndexPast9999GetsFiveDigits)
{
    const std::string dir = fresh_test_dir();
    const std::string output = dir + "\\out\\clip.png";
    seam.files_write = false;
    ExportHost host;
    host.width = 1;
    host.height = 1;
    host.frames = 12346;
    OUTPUT_INFO oi = host.info(output.c_str());
    ASSERT_EQ(table->func_output(&oi), 1);
    ASSERT_EQ(seam.moves.size(), 12346u);

    WCHAR wide_dir[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wide_dir, MAX_PATH), 0);
    const std::wstring base = std::wstring(wide_dir) + L"\\out\\clip";
    EXPECT_EQ(seam.moves[0].to, base + L"_0000.png");
    EXPECT_EQ(seam.moves[9999].to, base + L"_9999.png");
    EXPECT_EQ(seam.moves[10000].to, base + L"_10000.png");
    EXPECT_EQ(seam.moves[12345].to, base + L"_12345.png");
    EXPECT_EQ(host.done, 12346);
}

}  // namespace
