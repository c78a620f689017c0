// Builds the compact rank words from rough_prefix (see compact_rank.h).
// One linear pass over M residues; two tables of 647 KB.
#include "wheel/compact_rank.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "roughpi/error.hpp"

namespace roughpi {

std::uint64_t* rough_rank_words = nullptr;
std::uint64_t* rough_rank_words_count_low = nullptr;

void build_compact_rank() {
  if (rough_rank_words != nullptr) return;
  const std::size_t bytes =
      (rank_word_front_padding + rank_word_count + rank_word_padding) * sizeof(std::uint64_t);
  auto* words_block = static_cast<std::uint64_t*>(std::malloc(bytes));
  auto* swapped_block = static_cast<std::uint64_t*>(std::malloc(bytes));
  if (words_block == nullptr || swapped_block == nullptr) {
    std::free(words_block);
    std::free(swapped_block);
    throw error("cannot allocate the compact rank table (" + std::to_string(bytes) + " bytes)");
  }
  std::memset(words_block, 0, bytes);
  std::memset(swapped_block, 0, bytes);
  std::uint64_t* const words = words_block + rank_word_front_padding;
  std::uint64_t* const swapped = swapped_block + rank_word_front_padding;
  const std::int32_t* prefix = wheel.rough_prefix;
  for (std::int32_t w = 0; w < rank_word_count; ++w) {
    const std::int32_t start = w * rank_span;
    std::uint64_t flags = 0;
    for (std::int32_t bit = 0; bit < 32; ++bit) {
      const std::int32_t n = start + 30 * (bit / 8) + rank_candidate_offsets[bit % 8];
      // n is rough exactly when the prefix count steps up after it. Past the
      // period's end (the last word's candidates M + 1 .. M + 29) the flags
      // go on periodically, so that the word also ranks residues up to
      // M + 29 as phi plus the rank of residue - M: a vector walk whose
      // period count falls one short may reach M + 1.
      const std::int32_t in_period = n < wheel_modulus_value ? n : n - wheel_modulus_value;
      if (prefix[in_period + 1] != prefix[in_period]) flags |= std::uint64_t{1} << bit;
    }
    words[w] = (static_cast<std::uint64_t>(prefix[start]) << 32) | flags;
    swapped[w] = (flags << 32) | static_cast<std::uint64_t>(prefix[start]);
  }
  rough_rank_words = words;
  rough_rank_words_count_low = swapped;
}

}  // namespace roughpi
