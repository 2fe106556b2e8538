// The reader decoders' fixture table (decoded.txt, written by
// tests/reader/decoder_fixtures.py), read by the native and the Wine tests
// alike, and how far delivered pixels are from a fixture's reference.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// One line: NAME WIDTH HEIGHT MAX_DIFF WHAT.
struct DecodedCase {
    std::string name, what;
    int width = 0, height = 0, max_diff = 0;
};

inline std::vector<DecodedCase> decoded_cases(const std::string& manifest)
{
    std::vector<DecodedCase> cases;
    std::istringstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        DecodedCase c;
        if (fields >> c.name >> c.width >> c.height >> c.max_diff && std::getline(fields, c.what))
            cases.push_back(c);
    }
    return cases;
}

// The largest difference of any sample between delivered pixels (bottom-up
// BGRA rows) and a reference (top-down RGB); -1 when the sizes disagree.
inline int worst_difference(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& rgb, int width,
                            int height)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    if (bgra.size() != pixels * 4 || rgb.size() != pixels * 3)
        return -1;
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* want = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const uint8_t* got = &bgra[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, abs(static_cast<int>(got[2 - k]) - want[k]));
        }
    return worst;
}

// Whether every pixel's alpha byte is 255, as the reader delivers them.
inline bool all_opaque(const std::vector<uint8_t>& bgra)
{
    for (size_t i = 3; i < bgra.size(); i += 4)
        if (bgra[i] != 255)
            return false;
    return !bgra.empty();
}
