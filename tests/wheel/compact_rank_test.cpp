// The compact rank structure must agree with rough_prefix on every residue.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {
namespace {

TEST(CompactRank, AgreesWithPrefixTableOnEveryResidue) {
  // M itself too: the vector walk may reach a multiple of M as P - 1 periods
  // plus residue M.
  for (std::int64_t r = 0; r <= wheel_modulus_value; ++r) {
    ASSERT_EQ(compact_rank_of_residue(r), wheel.rough_prefix[r]) << "r = " << r;
  }
}

// The last word goes on past M periodically: counting its flags at or below
// an offset ranks M + d as phi plus the rank at or below d.
TEST(CompactRank, LastWordContinuesIntoTheNextPeriod) {
  constexpr std::int64_t M = wheel_modulus_value;
  const std::int64_t last_word = M / rank_span;
  const std::uint64_t word = rough_rank_words[last_word];
  for (std::int64_t n = M; n < (last_word + 1) * rank_span; ++n) {
    const std::int64_t o = n - last_word * rank_span;
    std::int64_t at_or_below = 0;
    for (int bit = 0; bit < 32; ++bit) {
      const std::int64_t candidate = 30 * (bit / 8) + rank_candidate_offsets[bit % 8];
      if (candidate <= o && ((word >> bit) & 1) != 0) ++at_or_below;
    }
    EXPECT_EQ(static_cast<std::int64_t>(word >> 32) + at_or_below,
              wheel_residue_count_value + count_rough_in_range(1, n - M))
        << "n = " << n;
  }
}

// A vector walk reads a 16-word window from any word it ranks, and the walk
// stream one that ends at a word it ranks, so the words past the last and
// before the first must be there (ASan checks the reads) and hold nothing.
TEST(CompactRank, PaddedWithZeroWordsAroundTheTable) {
  static_assert(rank_word_padding >= 15, "the window reaches 15 words past the word it starts at");
  static_assert(rank_word_front_padding >= 15, "the window reaches 15 words before the word it ends at");
  for (std::int32_t w = -rank_word_front_padding; w < rank_word_count + rank_word_padding; ++w) {
    if (w == 0) w = rank_word_count;
    EXPECT_EQ(rough_rank_words[w], 0u) << "word " << w;
    EXPECT_EQ(rough_rank_words_count_low[w], 0u) << "word " << w;
  }
}

TEST(CompactRank, RangeCountsAcrossPeriods) {
  std::mt19937_64 rng(99);
  for (int t = 0; t < 100000; ++t) {
    const auto a = static_cast<std::int64_t>(rng() >> 4);
    const std::int64_t b = a + static_cast<std::int64_t>(rng() % 100000000);
    ASSERT_EQ(compact_rank(b + 1) - compact_rank(a), count_rough_in_range(a, b)) << a << ".." << b;
  }
  EXPECT_EQ(compact_rank(INT64_MAX - 1), count_rough_in_range(0, INT64_MAX - 2));
}

}  // namespace
}  // namespace roughpi
