// The version resource of each shipped plug-in, read back from the file the
// way Explorer's Properties > Details reads it (GetFileVersionInfo and
// VerQueryValue), against the VERSION file read at run time.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "plugin_module.h"

namespace {

// Checks the version resource inside each built plug-in against the text of the VERSION file.
// release_version turns that text into an exact string and four numbers, while VersionData loads
// one plug-in's resource twice, through the A and the W calls. One test compares the numbers with
// the binary fixed part; the other compares the string with the Japanese and English blocks and
// checks that the descriptions survive conversion to the ANSI code page. Both confirm that the
// resource was found before they query it.
struct Version {
    std::string text;
    WORD part[4] = {0, 0, 0, 0};
};

// "a.b.c" (one line, up to four numbers) as the resource must carry it.
Version release_version()
{
    const std::vector<uint8_t> bytes = file_bytes(VERSION_FILE);
    Version v;
    v.text.assign(bytes.begin(), bytes.end());
    // The text is later compared whole with the FileVersion string, so a line end left here would
    // make every comparison fail.
    while (!v.text.empty() && (v.text.back() == '\n' || v.text.back() == '\r' || v.text.back() == ' '))
        v.text.pop_back();
    unsigned n[4] = {0, 0, 0, 0};
    // Numbers the text does not have stay 0: "1.2.3" gives 1, 2, 3, 0, while text remains "1.2.3"
    // without a fourth number.
    sscanf(v.text.c_str(), "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]);
    for (int i = 0; i < 4; ++i)
        v.part[i] = static_cast<WORD>(n[i]);
    return v;
}

struct Plugin {
    const char* file;
    const char* internal_name;
    // Looked for inside FileDescription, not compared with all of it. Must be ASCII, because the
    // test widens it byte by byte.
    const char* display_name;
};
const Plugin plugins[] = {{"Vantrel.auo", "Vantrel", "Mivolet"}, {"Kesmond.aui", "Kesmond", "CLR Talvis"}};

const char* const PRODUCT = "Vantrel / Kesmond";

// One file's version data as the A and the W calls see it.
class VersionData {
public:
    // Loads both copies up front. A size of 0 or a failed read leaves that buffer empty, which is
    // how found() learns of the failure.
    explicit VersionData(const std::string& path)
    {
        DWORD ignored = 0;
        const DWORD size_a = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size_a) {
            ansi_.resize(size_a);
            if (!GetFileVersionInfoA(path.c_str(), 0, size_a, ansi_.data()))
                ansi_.clear();
        }
        const std::wstring wide(path.begin(), path.end());  // the path is ASCII
        const DWORD size_w = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
        if (size_w) {
            wide_.resize(size_w);
            if (!GetFileVersionInfoW(wide.c_str(), 0, size_w, wide_.data()))
                wide_.clear();
        }
    }

    bool found() const { return !ansi_.empty() && !wide_.empty(); }

    // The pointer leads into ansi_, so it is valid only while this object lives. For the fixed
    // part and the translation list, length counts bytes.
    const void* value(const char* key, UINT* length)
    {
        void* out = nullptr;
        *length = 0;
        return VerQueryValueA(ansi_.data(), key, &out, length) ? out : nullptr;
    }

    // A string of a block, as an ANSI program sees it; "(missing)" if absent.
    std::string ansi_string(const char* block, const char* key)
    {
        const std::string path = std::string("\\StringFileInfo\\") + block + "\\" + key;
        UINT length = 0;
        const char* text = static_cast<const char*>(value(path.c_str(), &length));
        return text ? std::string(text) : "(missing)";
    }

    // Reads the W copy, so the text arrives as UTF-16 without passing through the ANSI code page.
    // Block and key must be ASCII, as they are widened byte by byte.
    std::wstring wide_string(const char* block, const char* key)
    {
        const std::string path = std::string("\\StringFileInfo\\") + block + "\\" + key;
        const std::wstring wpath(path.begin(), path.end());
        void* out = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(wide_.data(), wpath.c_str(), &out, &length) || !out)
            return L"(missing)";
        return std::wstring(static_cast<const wchar_t*>(out));
    }

private:
    std::vector<uint8_t> ansi_, wide_;
};

std::string in_code_page(const std::wstring& text, UINT code_page)
{
    char out[512] = {};
    // A length of -1 converts the terminating NUL as well, so out can be returned as a C string.
    WideCharToMultiByte(code_page, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

TEST(VersionResource, FixedPartCarriesTheVersionFileAsADll)
{
    const Version version = release_version();
    ASSERT_FALSE(version.text.empty()) << VERSION_FILE;
    for (const Plugin& plugin : plugins) {
        VersionData data(dist_file(plugin.file));
        ASSERT_TRUE(data.found()) << plugin.file << ": no version resource";
        UINT length = 0;
        auto fixed = static_cast<const VS_FIXEDFILEINFO*>(data.value("\\", &length));
        ASSERT_NE(fixed, nullptr) << plugin.file;
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO)) << plugin.file;
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << plugin.file;
        const DWORD ms = static_cast<DWORD>(version.part[0]) << 16 | version.part[1];
        const DWORD ls = static_cast<DWORD>(version.part[2]) << 16 | version.part[3];
        EXPECT_EQ(fixed->dwFileVersionMS, ms) << plugin.file;
        EXPECT_EQ(fixed->dwFileVersionLS, ls) << plugin.file;
        EXPECT_EQ(fixed->dwProductVersionMS, ms) << plugin.file;
        EXPECT_EQ(fixed->dwProductVersionLS, ls) << plugin.file;
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL)) << plugin.file;
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32)) << plugin.file;
        // The mask says which flag bits are meaningful, so bits outside it are dropped before the
        // comparison.
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << plugin.file << ": no debug or pre-release flag";
    }
}

TEST(VersionResource, JapaneseAndEnglishBlocksNameTheFileAndItsVersion)
{
    // The A calls convert to the process code page, so the Shift-JIS comparisons below hold only
    // when that is 932.
    ASSERT_EQ(GetACP(), 932u) << "the host users' code page";
    const Version version = release_version();
    for (const Plugin& plugin : plugins) {
        SCOPED_TRACE(plugin.file);
        VersionData data(dist_file(plugin.file));
        ASSERT_TRUE(data.found());
        UINT length = 0;
        auto languages = static_cast<const WORD*>(data.value("\\VarFileInfo\\Translation", &length));
        ASSERT_NE(languages, nullptr);
        // Each pair is two WORDs, 4 bytes, so two pairs make 8. Asserted before the reads, which
        // go up to languages[3].
        ASSERT_EQ(length, 8u) << "two language and code page pairs";
        EXPECT_EQ(languages[0], 0x0411);
        EXPECT_EQ(languages[1], 1200);
        EXPECT_EQ(languages[2], 0x0409);
        EXPECT_EQ(languages[3], 1200);

        // A block is named by its language and code page in hex: 0411 is Japanese, 0409 US
        // English, and 04B0 is 1200, UTF-16, matching the pairs above.
        for (const char* block : {"041104B0", "040904B0"}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(data.ansi_string(block, "FileVersion"), version.text);
            EXPECT_EQ(data.ansi_string(block, "ProductVersion"), version.text);
            EXPECT_EQ(data.ansi_string(block, "OriginalFilename"), plugin.file);
            EXPECT_EQ(data.ansi_string(block, "InternalName"), plugin.internal_name);
            EXPECT_EQ(data.ansi_string(block, "ProductName"), PRODUCT);
            const std::wstring description = data.wide_string(block, "FileDescription");
            const std::wstring name(plugin.display_name, plugin.display_name + strlen(plugin.display_name));
            EXPECT_NE(description.find(name), std::wstring::npos) << in_code_page(description, CP_UTF8);
            // An ANSI reader gets the same text in its own code page.
            EXPECT_EQ(data.ansi_string(block, "FileDescription"), in_code_page(description, 932));
        }
        // The Japanese text survived the resource compiler as Japanese.
        const std::wstring japanese = data.wide_string("041104B0", "FileDescription");
        // Written as escapes, so the check does not depend on how the compiler decodes this source
        // file.
        EXPECT_NE(japanese.find(L"\u30d7\u30e9\u30b0\u30a4\u30f3"), std::wstring::npos)  // プラグイン
            << in_code_page(japanese, CP_UTF8);
        EXPECT_NE(data.ansi_string("041104B0", "FileDescription").find("\x83\x76\x83\x89\x83\x4f\x83\x43\x83\x93"),
                  std::string::npos)
            << "Shift-JIS for the same word";
        // The English text is plain ASCII.
        const std::wstring english = data.wide_string("040904B0", "FileDescription");
        EXPECT_NE(english.find(L"plug-in"), std::wstring::npos);
        for (wchar_t c : english)
            EXPECT_LT(c, 0x80) << "non-ASCII in the English description";
    }
}

}  // namespace
