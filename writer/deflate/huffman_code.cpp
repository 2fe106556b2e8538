#include "writer/deflate/huffman_code.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr unsigned MAX_BITS = 15;
// A level holds every leaf and at most one package per two items of the
// level below, which holds fewer than 2n: so fewer than 2n items.
constexpr size_t MAX_ITEMS = 2 * HUFFMAN_MAX_SYMBOLS;

}  // namespace

// Package-merge (the coin collector's problem): the deepest level lists the
// symbols by count; each level above merges them with the packages (pairs)
// of the level below. The 2n - 2 cheapest items of the top level are the
// optimal selection, and a symbol's length is the number of levels at which
// it is selected, directly or inside a selected package.
bool huffman_lengths(const uint32_t* counts, size_t n, unsigned max_bits, uint8_t* lengths)
{
    if (n > HUFFMAN_MAX_SYMBOLS || max_bits < 1 || max_bits > MAX_BITS)
        return false;
    uint16_t order[HUFFMAN_MAX_SYMBOLS];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i)
        if (counts[i] != 0)
            order[used++] = static_cast<uint16_t>(i);
    if (used > (static_cast<size_t>(1) << max_bits))
        return false;
    memset(lengths, 0, n);
    if (used == 0)
        return true;
    if (used == 1) {
        lengths[order[0]] = 1;
        return true;
    }
    std::sort(order, order + used, [counts](uint16_t a, uint16_t b) {
        return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
    });

    // Level 0 is the top; level max_bits - 1 holds the leaves alone.
    uint8_t is_package[MAX_BITS][MAX_ITEMS];
    size_t items[MAX_BITS];
    uint64_t below[MAX_ITEMS], level[MAX_ITEMS];
    const unsigned deepest = max_bits - 1;
    for (size_t i = 0; i < used; ++i) {
        below[i] = counts[order[i]];
        is_package[deepest][i] = 0;
    }
    items[deepest] = used;
    for (unsigned d = deepest; d-- > 0;) {
        const size_t packages = items[d + 1] / 2;
        size_t leaf = 0, package = 0, k = 0;
        while (leaf < used || package < packages) {
            const uint64_t package_weight = package < packages ? below[2 * package] + below[2 * package + 1] : 0;
            if (package == packages || (leaf < used && counts[order[leaf]] <= package_weight)) {
                level[k] = counts[order[leaf++]];
                is_package[d][k++] = 0;
            } else {
                level[k] = package_weight;
                is_package[d][k++] = 1;
                ++package;
            }
        }
        items[d] = k;
        memcpy(below, level, k * sizeof level[0]);
    }

    size_t take = 2 * used - 2;
    for (unsigned d = 0; d < max_bits && take > 0; ++d) {
        size_t packages = 0;
        for (size_t k = 0; k < take; ++k)
            packages += is_package[d][k];
        for (size_t leaf = 0; leaf < take - packages; ++leaf)
            ++lengths[order[leaf]];
        take = 2 * packages;
    }
    return true;
}

void huffman_codes(const uint8_t* lengths, size_t n, uint16_t* codes)
{
    uint16_t count[MAX_BITS + 1] = {};
    for (size_t i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    uint16_t next[MAX_BITS + 1] = {};
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= MAX_BITS; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    for (size_t i = 0; i < n; ++i) {
        const unsigned bits = lengths[i];
        if (bits == 0) {
            codes[i] = 0;
            continue;
        }
        uint32_t c = next[bits]++, reversed = 0;
        for (unsigned b = 0; b < bits; ++b, c >>= 1)
            reversed = (reversed << 1) | (c & 1);
        codes[i] = static_cast<uint16_t>(reversed);
    }
}
