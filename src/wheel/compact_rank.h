// A compact rank structure over one period of the wheel:
// R(r) = number of rough n with 1 <= n < r, for 0 <= r < M.
// Every rough number is coprime to 30, so each 30 consecutive integers hold at
// most 8 candidates (offsets 1, 7, 11, 13, 17, 19, 23, 29). A 64-bit word
// covers 120 integers: its low 32 bits flag which of the 4 x 8 candidates are
// rough, its high 32 bits hold R at the start of the 120. Then
//   R(r) = high(word[r / 120]) + popcount(low(word[r / 120]) & below(r % 120)),
// one load, a mask and a popcount. 80831 words, 647 KB: it stays in L2 where
// the 38.8 MB rough_prefix misses cache on every random read.
#pragma once

#include <array>
#include <cstdint>

#include "support/int128.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

inline constexpr std::int32_t rank_span = 120;  // integers per word
inline constexpr std::int32_t rank_word_count =
    (wheel_modulus_value + rank_span - 1) / rank_span;
// Zero words after the last: a vector walk reads a window of 16 words from
// any word it ranks, and uses only those its lanes rank.
inline constexpr std::int32_t rank_word_padding = 16;
// Zero words before the first: the walk stream reads a window of the 16
// words that end at the word it ranks, and uses only those its lanes rank.
inline constexpr std::int32_t rank_word_front_padding = 16;

// Derived from rough_prefix by build_wheel_tables, or sieved directly by
// build_counting_tables (counting_tables.h); read-only afterwards. Each is
// rank_word_count words, with rank_word_front_padding zero words before and
// rank_word_padding zero words after.
extern std::uint64_t* rough_rank_words;
// The same words with their halves swapped: the count in the low 32 bits, the
// flags in the high ones. A sum of up to 2^11 whole words then holds the sum
// of their counts in its low 32 bits, which spares a scalar walk one shift
// per word.
extern std::uint64_t* rough_rank_words_count_low;

// Offsets in 0..29 coprime to 30: the only places a rough number can stand.
inline constexpr std::int32_t rank_candidate_offsets[8] = {1, 7, 11, 13, 17, 19, 23, 29};

// For an offset o in 0..119: how many of a word's 32 candidates lie below o.
// Entries 120..127 are never used; 0 keeps a 7-bit table lookup safe.
constexpr std::array<std::uint8_t, 128> make_candidates_below() {
  std::array<std::uint8_t, 128> table{};
  for (std::int32_t o = 0; o < rank_span; ++o) {
    std::int32_t below = 8 * (o / 30);
    for (std::int32_t c : rank_candidate_offsets) below += (c < o % 30);
    table[o] = static_cast<std::uint8_t>(below);
  }
  return table;
}
inline constexpr std::array<std::uint8_t, 128> rough_rank_candidates_below =
    make_candidates_below();

void build_compact_rank();

// R(r) for 0 <= r <= M (the last word reaches past M); equals rough_prefix[r].
inline std::int64_t compact_rank_of_residue(std::int64_t r) {
  const auto w = static_cast<std::uint32_t>(r) / rank_span;
  const std::uint32_t o = static_cast<std::uint32_t>(r) - w * rank_span;
  const std::uint64_t word = rough_rank_words[w];
  const std::uint32_t below = rough_rank_candidates_below[o];
  const std::uint64_t mask = (std::uint64_t{1} << below) - 1;
  return static_cast<std::int64_t>((word >> 32) +
                                   static_cast<std::uint64_t>(__builtin_popcountll(word & mask)));
}

// R(X) for any X >= 0: whole periods plus the rank of the residue.
inline std::int64_t compact_rank(std::int64_t x) {
  const std::int64_t periods = x / wheel_modulus_value;
  return periods * wheel_residue_count_value +
         compact_rank_of_residue(x - periods * wheel_modulus_value);
}

// R(X) for any X >= 0 in 128 bits, for bounds past 2^63.
inline int128 compact_rank_wide(int128 x) {
  if (fits_int64(x)) return compact_rank(static_cast<std::int64_t>(x));
  const auto ux = static_cast<unsigned __int128>(x);
  const unsigned __int128 periods = ux / wheel_modulus_value;
  return static_cast<int128>(periods * wheel_residue_count_value) +
         compact_rank_of_residue(static_cast<std::int64_t>(ux - periods * wheel_modulus_value));
}

}  // namespace roughpi
