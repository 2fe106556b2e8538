// Shared by the reader's tests: the fixture folder, a handle that closes
// itself, reading the whole frame, counting live GDI objects, and a file's
// picture against its reference.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoded_manifest.h"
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

// Opens path and checks what the host gets against the case's reference
// (raw RGB beside the file, named NAME.rgb): its size, every sample within
// the case's difference, every pixel opaque.
inline void expect_matches_reference(const INPUT_PLUGIN_TABLE* table, const std::string& path, const DecodedCase& c)
{
    OpenImage image(table, path);
    ASSERT_NE(image.handle(), nullptr);
    ASSERT_EQ(image.header()->biWidth, c.width);
    ASSERT_EQ(image.header()->biHeight, c.height);
    int count = 0;
    const std::vector<uint8_t> pixels = image.read(0, &count);
    ASSERT_EQ(count, c.width * c.height * 4);
    const int worst = worst_difference(pixels, file_bytes(path + ".rgb"), c.width, c.height);
    EXPECT_GE(worst, 0) << "the reference's size";
    EXPECT_LE(worst, c.max_diff);
    EXPECT_TRUE(all_opaque(pixels));
}
