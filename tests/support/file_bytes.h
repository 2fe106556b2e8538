// A file's bytes, empty when it cannot be read.
#pragma once

#include <string>

#include "tools/plughost/file_io.h"

inline std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    read_file(path.c_str(), &bytes);
    return bytes;
}
