// HEIC, HEIF and AVIF through the shipped input plug-in: every file
// Debian's heif-convert decodes (made from a real photo, and libheif's own)
// opens at its size within a few levels of heif-convert's picture, with no
// thread started and no kernel object left; the files heif-convert refuses
// and damaged ones are refused or open whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "decoded_manifest.h"
#include "plugin_module.h"
#include "process_objects.h"
#include "reader_fixture.h"

namespace {

// Threads that start in the process, as the loader tells every module
// with TLS: a thread that a library starts and ends within one decode is
// counted too, which a snapshot before and after would miss.
volatile LONG threads_started = 0;

void NTAPI count_thread_starts(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        InterlockedIncrement(&threads_started);
}

extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK thread_start_counter =
    count_thread_starts;

class ReaderHeif : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest starts a thread of its own for the first SCOPED_TRACE
        // (its thread-local registry's watcher): started here, before any count.
        SCOPED_TRACE("start");
        ASSERT_NE(module.handle(), nullptr);
        table = module.input_table();
        ASSERT_NE(table, nullptr);
    }

    PluginModule module{dist_file("Kesmond.aui")};
    INPUT_PLUGIN_TABLE* table = nullptr;
};

std::string heif_fixture(const std::string& name)
{
    return fixture("heif/" + name);
}

std::vector<std::string> names_in(const std::string& list)
{
    const std::vector<uint8_t> bytes = file_bytes(heif_fixture(list));
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

TEST_F(ReaderHeif, EveryFileHeifConvertDecodesMatchesItWithoutThreadsOrKernelObjects)
{
    const std::vector<uint8_t> manifest = file_bytes(heif_fixture("heif.txt"));
    const std::vector<DecodedCase> cases = decoded_cases(std::string(manifest.begin(), manifest.end()));
    ASSERT_GT(cases.size(), 25u);
    // Counting handles takes a server call per value under Wine: counted
    // around the whole run, and around one open that is kept open.
    const ProcessObjects before = process_objects();
    for (const DecodedCase& c : cases) {
        SCOPED_TRACE(c.name + ":" + c.what);
        const LONG started = threads_started;
        expect_matches_reference(table, heif_fixture(c.name), c);
        EXPECT_EQ(threads_started, started) << "threads started by the open or the read";
    }
    const ProcessObjects after = process_objects();
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.handles, before.handles);
    {
        OpenImage image(table, heif_fixture("grid.heic"));
        ASSERT_NE(image.handle(), nullptr);
        const ProcessObjects open = process_objects();
        EXPECT_EQ(open.threads, before.threads);
        EXPECT_EQ(open.handles, before.handles + 1) << "only the pixels' mapping";
    }
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
}

// Opens a file: refused, or a whole picture of a sensible size.
void expect_refused_or_whole(const INPUT_PLUGIN_TABLE* table, const std::string& path)
{
    OpenImage image(table, path);
    if (!image.handle())
        return;
    const BITMAPINFOHEADER* h = image.header();
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->biWidth, 0);
    ASSERT_GT(h->biHeight, 0);
    int count = 0;
    const std::vector<uint8_t> pixels = image.read(0, &count);
    EXPECT_EQ(count, h->biWidth * h->biHeight * 4);
    EXPECT_TRUE(all_opaque(pixels));
}

TEST_F(ReaderHeif, FilesHeifConvertRefusesAndDamagedOnesAreRefusedOrOpenWhole)
{
    const std::vector<std::string> refused = names_in("heif_refused.txt");
    ASSERT_GT(refused.size(), 10u);
    const ProcessObjects before = process_objects();
    const LONG started = threads_started;
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        expect_refused_or_whole(table, heif_fixture(name));
    }
    // Cut short anywhere, and a byte changed anywhere in the boxes.
    const std::string damaged = heif_fixture("damaged.tmp");
    for (const char* name : {"plain.heic", "alpha.avif", "fault_grid.heic", "deep10.heic"}) {
        const std::vector<uint8_t> whole = file_bytes(heif_fixture(name));
        for (size_t cut = 8; cut < whole.size(); cut += 1 + whole.size() / 40) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            write_file(damaged, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
            expect_refused_or_whole(table, damaged);
        }
        for (size_t at = 0; at < whole.size() && at < 1200; at += 7) {
            SCOPED_TRACE(std::string(name) + " byte changed at " + std::to_string(at));
            std::vector<uint8_t> changed = whole;
            changed[at] ^= 0x5A;
            write_file(damaged, changed);
            expect_refused_or_whole(table, damaged);
        }
    }
    DeleteFileA(damaged.c_str());
    EXPECT_EQ(threads_started, started);
    const ProcessObjects after = process_objects();
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.handles, before.handles);
}

}  // namespace
