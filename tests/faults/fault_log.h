// What the fault tests share: a folder of their own under the test output,
// the list of exports they leave for the Pillow check (fault_files.py), the
// live GDI object count, and the shipped writer exporting the test pattern.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

#include "export_host.h"
#include "gdi_objects.h"
#include "plugin_module.h"

// TEST_OUTPUT_DIR/faults/<leaf>, with backslashes as a host gives paths.
inline std::string faults_dir(const std::string& leaf)
{
    return backslashed(std::string(TEST_OUTPUT_DIR) + "/faults/" + leaf);
}

// One line per export in <root>\cases.txt: the folder (under root), the
// extension, the picture size and how many frames must be there, whole.
// Written only once the whole table has run, so a test that dies leaves no
// list and the check fails.
class CaseList {
public:
    explicit CaseList(const std::string& root) : path_(root + "\\cases.txt")
    {
        DeleteFileA(path_.c_str());
    }

    void add(const std::string& folder, const std::string& ext, int width, int height, int frames)
    {
        lines_ += folder + " " + (ext.empty() ? "-" : ext) + " " + std::to_string(width) + " " +
                  std::to_string(height) + " " + std::to_string(frames) + "\n";
    }

    void write() const
    {
        FILE* f = fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path_;
        fputs(lines_.c_str(), f);
        fclose(f);
    }

private:
    std::string path_;
    std::string lines_;
};

// The shipped writer through its table, exporting the test pattern 26 rows
// tall (wide and tall enough for the frame counter band at width 50).
class ShippedWriterTest : public ::testing::Test {
protected:
    PluginModule module{dist_file("Vantrel.auo")};
    OUTPUT_PLUGIN_TABLE* table = nullptr;
    ExportHost host;

    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr);
        table = module.output_table();
        ASSERT_NE(table, nullptr);
    }

    int run(const std::string& output, int frames, int width = 50)
    {
        host = ExportHost();
        host.width = width;
        host.height = 26;
        host.frames = frames;
        OUTPUT_INFO oi = host.info(output.c_str());
        return table->func_output(&oi);
    }
};
