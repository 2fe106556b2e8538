// Reads the first block header of a zlib stream on its own (RFC 1950 and
// RFC 1951 3.2.7), so a test can look at the codes an encoder sent: the
// literal/length and distance code lengths of a dynamic block, and whether
// a code is complete.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace deflate_test {

struct Header {
    bool final_block = false;
    unsigned type = 0;                      // 0 stored, 1 fixed, 2 dynamic
    std::vector<uint8_t> literal_lengths;   // HLIT + 257 of them
    std::vector<uint8_t> distance_lengths;  // HDIST + 1
};

struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 0;
    bool overrun = false;
    uint32_t get(unsigned n)
    {
        uint32_t v = 0;
        for (unsigned k = 0; k < n; ++k, ++bit) {
            if (bit / 8 >= size) {
                overrun = true;
                return 0;
            }
            v |= static_cast<uint32_t>(data[bit / 8] >> (bit % 8) & 1) << k;
        }
        return v;
    }
};

// Kraft sum of the lengths, in units of 2^-15: 32768 for a complete code.
inline uint32_t kraft(const std::vector<uint8_t>& lengths)
{
    uint32_t sum = 0;
    for (uint8_t l : lengths)
        if (l)
            sum += 1u << (15 - l);
    return sum;
}

// Decodes one symbol of a canonical code given by its lengths (bit by bit).
inline int decode_symbol(BitReader& in, const std::vector<uint8_t>& lengths)
{
    uint32_t code = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code = code << 1 | in.get(1);
        // The canonical code's first code and count at this length.
        uint32_t first = 0, next = 0;
        for (unsigned l = 1; l <= len; ++l) {
            uint32_t count = 0;
            for (uint8_t x : lengths)
                count += x == l;
            if (l == len) {
                first = next;
                if (code < first + count) {
                    uint32_t index = code - first;
                    for (size_t s = 0; s < lengths.size(); ++s)
                        if (lengths[s] == len && index-- == 0)
                            return static_cast<int>(s);
                }
            }
            next = (next + count) << 1;
        }
    }
    return -1;
}

// Empty on success.
inline std::string read_header(const uint8_t* zlib, size_t size, Header* header)
{
    if (size < 2 || (zlib[0] & 0x0F) != 8 || (zlib[0] * 256 + zlib[1]) % 31 != 0)
        return "not a zlib header";
    BitReader in = {zlib + 2, size - 2};
    header->final_block = in.get(1);
    header->type = in.get(2);
    if (header->type != 2)
        return in.overrun ? "truncated" : "";
    const unsigned hlit = in.get(5) + 257, hdist = in.get(5) + 1, hclen = in.get(4) + 4;
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> code_lengths(19, 0);
    for (unsigned i = 0; i < hclen; ++i)
        code_lengths[order[i]] = static_cast<uint8_t>(in.get(3));
    std::vector<uint8_t> all;
    while (all.size() < hlit + hdist && !in.overrun) {
        const int s = decode_symbol(in, code_lengths);
        if (s < 0)
            return "bad code-length symbol";
        if (s < 16) {
            all.push_back(static_cast<uint8_t>(s));
        } else if (s == 16) {
            if (all.empty())
                return "repeat with nothing before";
            const uint8_t last = all.back();
            for (uint32_t k = 3 + in.get(2); k > 0; --k)
                all.push_back(last);
        } else {
            for (uint32_t k = s == 17 ? 3 + in.get(3) : 11 + in.get(7); k > 0; --k)
                all.push_back(0);
        }
    }
    if (in.overrun || all.size() != hlit + hdist)
        return "code lengths run past their count";
    header->literal_lengths.assign(all.begin(), all.begin() + hlit);
    header->distance_lengths.assign(all.begin() + hlit, all.end());
    return "";
}

}  // namespace deflate_test
