// The sieved counting tables against the same tables derived from the full
// ones (the rank words from rough_prefix, the residues from rough_gaps, as
// build_wheel_tables makes them for roughpi-bench), word for word, over the
// whole period and the entries past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wheel/compact_rank.h"
#include "wheel/counting_tables.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi {
namespace {

constexpr std::int64_t M = wheel_modulus_value;
constexpr std::int64_t phi = wheel_residue_count_value;

TEST(CountingTables, SieveGivesTheTablesDerivedFromTheFullOnes) {
  std::vector<std::uint64_t> words(rank_word_count), words_count_low(rank_word_count);
  std::vector<std::int32_t> residues(phi + rough_residue_padding);
  ASSERT_EQ(sieve_counting_tables(words.data(), words_count_low.data(), residues.data()), phi);
  for (std::int32_t w = 0; w < rank_word_count; ++w) {
    ASSERT_EQ(words[w], rough_rank_words[w]) << "word " << w;
    ASSERT_EQ(words_count_low[w], rough_rank_words_count_low[w]) << "word " << w;
  }
  // The residues straight against rough_gaps: from 1, each the gap after the
  // one before, and the padding one period on.
  EXPECT_EQ(residues[0], 1);
  for (std::int64_t i = 0; i < phi; ++i) {
    ASSERT_EQ(residues[i + 1] - residues[i], wheel.rough_gaps[i]) << "i = " << i;
  }
  for (std::int32_t k = 0; k < rough_residue_padding; ++k) {
    EXPECT_EQ(residues[phi + k], residues[k] + M) << "k = " << k;
  }
  for (std::int64_t i = 0; i < phi + rough_residue_padding; ++i) {
    ASSERT_EQ(residues[i], rough_residues[i]) << "i = " << i;
  }
}

}  // namespace
}  // namespace roughpi
