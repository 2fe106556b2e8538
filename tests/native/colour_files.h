// Files of the colour tests: the fixtures Pillow writes at test time
// (COLOUR_FIXTURES) and the real profiles the machine's packages install.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::string& path)
{
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(f);
    return bytes;
}

inline std::string fixture(const std::string& name)
{
    return std::string(COLOUR_FIXTURES) + "/" + name;
}

// Profiles from colord-data, icc-profiles-free, libgs-common and argyll-ref.
inline std::string installed_profile(const std::string& name)
{
    if (name.rfind("argyll/", 0) == 0)
        return "/usr/share/color/" + name;
    return "/usr/share/color/icc/" + name;
}

// A copy of exactly size bytes on the heap, so AddressSanitizer sees any
// read past it.
struct ExactCopy {
    std::vector<uint8_t> storage;
    explicit ExactCopy(const uint8_t* data, size_t size) : storage(data, data + size) {}
    const uint8_t* data() const { return storage.empty() ? nullptr : storage.data(); }
    size_t size() const { return storage.size(); }
};
