// What the fault tests share: a folder of their own under the test output,
// the list of exports they leave for the Pillow check (fault_files.py), and
// the live GDI object count.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

#include "export_host.h"
#include "gdi_objects.h"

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
