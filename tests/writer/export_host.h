// A host for export tests: serves the moving test pattern, answers the
// abort query as told, and logs every callback in order. Also the file
// helpers the tests use to look at what an export left on disk.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/output_plugin.h"
#include "tools/plughost/test_pattern.h"

struct ExportHost {
    int width = 4;
    int height = 3;
    int frames = 3;
    int abort_before = -1;      // answer non-zero before this frame
    int null_fetch_at = -1;     // serve no pixels for this frame
    std::function<void(int)> on_progress;   // runs inside the progress callback
    // Fills a frame's rows in place of the test pattern.
    std::function<void(int frame, uint8_t* rows)> fill;
    bool keep_served = false;   // keep a copy of every frame's rows in served

    // "A" abort query, "P0/3" progress, "F0:0" fetch (frame:format), "D" done.
    std::vector<std::string> log;
    int aborts_asked = 0;
    int done = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::vector<uint8_t>> served;

    OUTPUT_INFO info(const char* output_file);
};

inline ExportHost* current_host = nullptr;

inline int HOST_CALL host_is_abort()
{
    current_host->log.push_back("A");
    return current_host->aborts_asked++ == current_host->abort_before;
}

inline int HOST_CALL host_show_progress(int current, int total)
{
    current_host->log.push_back("P" + std::to_string(current) + "/" + std::to_string(total));
    if (current_host->on_progress)
        current_host->on_progress(current);
    return 0;
}

inline int HOST_CALL host_frame_done()
{
    current_host->log.push_back("D");
    ++current_host->done;
    return 0;
}

inline void* HOST_CALL host_get_video(int frame, uint32_t format)
{
    ExportHost& h = *current_host;
    h.log.push_back("F" + std::to_string(frame) + ":" + std::to_string(format));
    if (frame == h.null_fetch_at)
        return nullptr;
    h.pixels.assign(test_pattern_stride(h.width) * h.height, 0);
    if (h.fill)
        h.fill(frame, h.pixels.data());
    else
        test_pattern_fill(h.pixels.data(), h.width, h.height, frame);
    if (h.keep_served)
        h.served.push_back(h.pixels);
    return h.pixels.data();
}

inline OUTPUT_INFO ExportHost::info(const char* output_file)
{
    current_host = this;
    OUTPUT_INFO oi;
    memset(&oi, 0, sizeof oi);
    oi.width = width;
    oi.height = height;
    oi.frame_count = frames;
    oi.frame_bytes = static_cast<int32_t>(test_pattern_stride(width) * height);
    oi.output_file = output_file;
    oi.is_abort = host_is_abort;
    oi.show_progress = host_show_progress;
    oi.frame_done = host_frame_done;
    oi.get_video = host_get_video;
    return oi;
}

// The callback log of a full run of frames [0, n) out of total.
inline std::vector<std::string> full_run_log(int n, int total)
{
    std::vector<std::string> log;
    for (int i = 0; i < n; ++i) {
        log.push_back("A");
        log.push_back("P" + std::to_string(i) + "/" + std::to_string(total));
        log.push_back("F" + std::to_string(i) + ":0");
        log.push_back("D");
    }
    return log;
}

// --- files --------------------------------------------------------------

inline std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

inline void remove_tree(const std::string& dir)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(path);
            } else {
                // DeleteFileA refuses a read-only file, such as a failed test leaves.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(dir.c_str());
}

inline void make_dirs(const std::string& dir)
{
    for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
        CreateDirectoryA(dir.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
}

// dir, empty: what it held is removed, it and its parents are made.
inline std::string fresh_dir(const std::string& dir)
{
    remove_tree(dir);
    make_dirs(dir);
    return dir;
}

// An empty directory of its own for the running test, with backslashes as
// a host would give it. suffix tells apart runs of one test.
inline std::string fresh_test_dir(const std::string& suffix = "")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(test->test_suite_name()) + "." + test->name() + suffix;
    std::replace(leaf.begin(), leaf.end(), '/', '_');
    return fresh_dir(backslashed(std::string(TEST_OUTPUT_DIR) + "/writer/cp" + std::to_string(GetACP())) + "\\" +
                     leaf);
}

// Makes folders under parent until the path is length bytes long, each
// level at most 60; the levels below parent, '/'-separated, through
// relative. False when a level cannot be made.
inline bool make_folder_of_length(const std::string& parent, size_t length, std::string* folder,
                                  std::string* relative = nullptr)
{
    *folder = parent;
    std::string below;
    while (folder->size() + 1 < length) {
        const size_t room = length - folder->size() - 1;
        // A level of 60 that left room for a separator alone would leave
        // the path one short: this level gives one character to the next.
        const std::string level(room == 61 ? 59 : room < 60 ? room : 60, 'd');
        *folder += "\\" + level;
        below += (below.empty() ? "" : "/") + level;
        if (!CreateDirectoryA(folder->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (relative != nullptr)
        *relative = below;
    return folder->size() == length;
}

inline std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

inline bool file_exists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The names frame_0000 .. of a sequence, as the default pattern gives them.
inline std::vector<std::string> sequence_names(const std::string& base, const std::string& ext, int n)
{
    std::vector<std::string> names;
    char number[16];
    for (int i = 0; i < n; ++i) {
        snprintf(number, sizeof number, "_%04d", i);
        names.push_back(base + number + ext);
    }
    return names;
}

// The rows the host served (keep_served), each beside its frame as
// <base>_NNNN.rows for the file checks; false when one is not written.
inline bool write_served_rows(const ExportHost& host, const std::string& dir, const std::string& base)
{
    const std::vector<std::string> names = sequence_names(base, ".rows", static_cast<int>(host.served.size()));
    for (size_t f = 0; f < names.size(); ++f)
        if (!write_file((dir + "\\" + names[f]).c_str(), host.served[f]))
            return false;
    return true;
}
