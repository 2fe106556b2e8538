// Files of the colour tests: the fixtures Pillow writes at test time
// (COLOUR_FIXTURES) and the real profiles the machine's packages install.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

using Bytes = std::vector<uint8_t>;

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

// The profile with the four bytes at at (a header field, a tag's type)
// replaced by word.
inline Bytes with_word(Bytes profile, size_t at, const char* word)
{
    memcpy(profile.data() + at, word, 4);
    return profile;
}
