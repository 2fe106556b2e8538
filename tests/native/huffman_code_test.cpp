// Length-limited code lengths against an exhaustive search, and the
// canonical codes against RFC 1951's own example.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "writer/deflate/huffman_code.h"

namespace {

// Total bits a message with these counts takes under these lengths, the figure by which
// huffman_lengths and best_cost are compared. lengths must be at least as long as counts; a symbol
// with count zero adds nothing, whatever its length.
uint64_t cost(const std::vector<uint32_t>& counts, const std::vector<uint8_t>& lengths)
{
    uint64_t c = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        c += uint64_t(counts[i]) * lengths[i];
    return c;
}

// Kraft sum in units of 2^-max_bits.
uint64_t kraft(const std::vector<uint8_t>& lengths, unsigned max_bits)
{
    // Lengths 1, 2, 2 with max_bits 2 give 2 + 1 + 1 = 4 = 2^2, a full code. A length of zero
    // means no code and takes no room; a length above max_bits would make the shift invalid.
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l)
            sum += uint64_t(1) << (max_bits - l);
    return sum;
}

// The least cost over every assignment of lengths 1..max_bits to the
// counted symbols that satisfies Kraft's inequality.
uint64_t best_cost(const std::vector<uint32_t>& counts, unsigned max_bits)
{
    // Symbols that never occur stay at length zero, so the search runs over the counted ones
    // alone.
    std::vector<size_t> used;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i])
            used.push_back(i);
    uint64_t best = UINT64_MAX;
    std::vector<uint8_t> lengths(counts.size(), 0);
    // One digit per counted symbol, stepped like an odometer from all ones to all max_bits. That
    // is max_bits^n rounds, 7^7 = 823,543 for the largest case here, so the alphabets have to stay
    // small.
    std::vector<unsigned> digit(used.size(), 1);
    for (;;) {
        for (size_t k = 0; k < used.size(); ++k)
            lengths[used[k]] = static_cast<uint8_t>(digit[k]);
        if (kraft(lengths, max_bits) <= (uint64_t(1) << max_bits))
            best = std::min(best, cost(counts, lengths));
        size_t k = 0;
        // Digits at the top go back to 1 and carry into the next. When the carry runs off the end,
        // the last combination has been tried; with no counted symbols that happens in the first
        // round and the cost is 0.
        while (k < digit.size() && digit[k] == max_bits)
            digit[k++] = 1;
        if (k == digit.size())
            return best;
        ++digit[k];
    }
}

std::vector<uint8_t> lengths_of(const std::vector<uint32_t>& counts, unsigned max_bits)
{
    // 0xEE is above any limit used here, so an entry that huffman_lengths leaves unwritten fails
    // the checks that follow, including the zero wanted for an unused symbol.
    std::vector<uint8_t> lengths(counts.size(), 0xEE);
    EXPECT_TRUE(huffman_lengths(counts.data(), counts.size(), max_bits, lengths.data()));
    return lengths;
}

TEST(HuffmanLengths, OptimalUnderTheLimitAndComplete)
{
    const struct {
        std::vector<uint32_t> counts;
        unsigned max_bits;
    } cases[] = {
        {{1, 1, 2, 3, 5, 8, 13}, 3},          // Fibonacci: unlimited depth 6
        {{1, 1, 2, 3, 5, 8, 13}, 4},
        {{1, 1, 2, 3, 5, 8, 13}, 7},          // the limit does not bind
        {{100, 1, 1, 1, 1}, 3},
        {{5, 0, 5, 0, 0, 5, 5}, 2},           // zero counts get no code
        {{7, 7, 7, 7, 7, 7, 7, 7}, 3},        // exactly 2^max symbols
        {{1000, 1, 1, 1, 1, 1, 2, 40}, 4},
        {{3, 1}, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::to_string(t.counts.size()) + " symbols, max " + std::to_string(t.max_bits));
        const auto lengths = lengths_of(t.counts, t.max_bits);
        for (size_t i = 0; i < t.counts.size(); ++i) {
            EXPECT_EQ(lengths[i] == 0, t.counts[i] == 0) << i;
            EXPECT_LE(lengths[i], t.max_bits) << i;
        }
        // Equality and not just <=: with two or more symbols an optimal code leaves no bit pattern
        // unused.
        EXPECT_EQ(kraft(lengths, t.max_bits), uint64_t(1) << t.max_bits) << "complete";
        // Costs are compared, not lengths, because different lengths can tie. The first case under
        // 3 bits comes to 86: 13 gets two bits, the other six symbols three.
        EXPECT_EQ(cost(t.counts, lengths), best_cost(t.counts, t.max_bits));
    }
}

// Deflate's own sizes: a geometric histogram over 286 symbols, whose
// unlimited code would be 30 deep, under 15 bits; and the code-length
// code's 19 symbols under 7.
TEST(HuffmanLengths, DeflateSizedAlphabets)
{
    std::vector<uint32_t> geometric(286);
    for (size_t i = 0; i < geometric.size(); ++i)
        geometric[i] = i < 30 ? (1u << (30 - i)) : 1;
    const auto lengths = lengths_of(geometric, 15);
    EXPECT_EQ(kraft(lengths, 15), 1u << 15);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 15);
    // The first count, 2^30, is about half of the total, so it keeps its one-bit code even while
    // the rare symbols are pressed into 15 bits.
    EXPECT_EQ(lengths[0], 1);
    // Doubling counts would make a chain 18 deep without the limit.
    std::vector<uint32_t> code_lengths(19, 0);
    for (size_t i = 0; i < 19; ++i)
        code_lengths[i] = 1u << i;
    EXPECT_EQ(kraft(lengths_of(code_lengths, 7), 7), 1u << 7);
}

TEST(HuffmanLengths, EdgesAndRefusals)
{
    EXPECT_EQ(lengths_of({0, 0, 0}, 15), (std::vector<uint8_t>{0, 0, 0}));
    // A length of 0 would read as unused, so a lone symbol takes 1 bit and its code stays
    // incomplete.
    EXPECT_EQ(lengths_of({0, 9, 0}, 15), (std::vector<uint8_t>{0, 1, 0})) << "one symbol, one bit";
    EXPECT_EQ(lengths_of({4, 4}, 15), (std::vector<uint8_t>{1, 1}));
    uint8_t out[300] = {};
    std::vector<uint32_t> nine(9, 1);
    EXPECT_FALSE(huffman_lengths(nine.data(), nine.size(), 3, out)) << "9 symbols cannot fit 3 bits";
    EXPECT_FALSE(huffman_lengths(nine.data(), nine.size(), 0, out));
    EXPECT_FALSE(huffman_lengths(nine.data(), nine.size(), 16, out));
    // Both sides of the symbol limit: one more is refused, exactly the limit is accepted.
    std::vector<uint32_t> many(HUFFMAN_MAX_SYMBOLS + 1, 1);
    EXPECT_FALSE(huffman_lengths(many.data(), many.size(), 15, out));
    EXPECT_TRUE(huffman_lengths(many.data(), HUFFMAN_MAX_SYMBOLS, 15, out));
}

// RFC 1951 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010, 011, 100, 101,
// 110, 00, 1110, 1111, here bit-reversed for writing from the low bit.
TEST(HuffmanCodes, CanonicalAsTheRfcsExample)
{
    const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
    uint16_t codes[8];
    huffman_codes(lengths, 8, codes);
    const uint16_t msb_first[8] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    for (int i = 0; i < 8; ++i) {
        // Bit b of the code moves to place length - 1 - b, so 1110 becomes 0111.
        uint16_t reversed = 0;
        for (int b = 0; b < lengths[i]; ++b)
            reversed = static_cast<uint16_t>(reversed | ((msb_first[i] >> b) & 1) << (lengths[i] - 1 - b));
        EXPECT_EQ(codes[i], reversed) << i;
    }
    // Symbols without a code must not use up a code value. codes still holds the first call's
    // results, so the zero at index 0 shows that the entry is written and not skipped.
    const uint8_t with_gaps[4] = {0, 1, 0, 1};
    huffman_codes(with_gaps, 4, codes);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[3], 1);
}

} // namespace
