// Shared by the reader's tests: the fixture folder, a handle that closes
// itself, reading the whole frame, and counting live GDI objects.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "gdi_objects.h"
#include "host/input_plugin.h"

inline std::string fixture(const std::string& name)
{
    return std::string(TEST_OUTPUT_DIR) + "/reader/" + name;
}

// One open handle of a table, closed when it goes out of scope.
class OpenImage {
public:
    OpenImage(const INPUT_PLUGIN_TABLE* table, const std::string& path)
        : table_(table), ih_(table->func_open(path.c_str())) {}
    ~OpenImage() { if (ih_) table_->func_close(ih_); }
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;

    void* handle() const { return ih_; }

    const BITMAPINFOHEADER* header() const
    {
        INPUT_INFO info = {};
        table_->func_info_get(ih_, &info);
        return info.format;
    }

    // The count the header implies, and a read of frame into a buffer of
    // exactly that many bytes.
    std::vector<uint8_t> read(int frame, int* count) const
    {
        const BITMAPINFOHEADER* h = header();
        std::vector<uint8_t> pixels(static_cast<size_t>(h->biBitCount) * h->biHeight * h->biWidth / 8);
        *count = table_->func_read_video(ih_, frame, pixels.data());
        return pixels;
    }

private:
    const INPUT_PLUGIN_TABLE* table_;
    void* ih_;
};
