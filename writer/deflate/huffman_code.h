// Length-limited Huffman codes for a deflate encoder: code lengths from
// symbol counts (package-merge, so the lengths are optimal under the
// limit), and the canonical codes of RFC 1951, bit-reversed so they can be
// written least significant bit first. Pure, no allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The most symbols one code can have: deflate's literal/length alphabet.
constexpr size_t HUFFMAN_MAX_SYMBOLS = 288;

// lengths[i] for counts[i]: 0 for a zero count, else 1..max_bits, with the
// least total of count * length among all codes whose lengths stay within
// max_bits. Two or more counted symbols give a complete code (Kraft sum 1);
// a single one gets length 1. False, lengths untouched, when n is over
// HUFFMAN_MAX_SYMBOLS, max_bits is not 1..15 or the counted symbols cannot
// all have codes of max_bits or fewer.
bool huffman_lengths(const uint32_t* counts, size_t n, unsigned max_bits, uint8_t* lengths);

// codes[i] for lengths[i] (each 0..15): the canonical code of RFC 1951
// 3.2.2, its bits reversed, so that writing it least significant bit first
// puts the code's first bit first. Symbols of length 0 get 0.
void huffman_codes(const uint8_t* lengths, size_t n, uint16_t* codes);
