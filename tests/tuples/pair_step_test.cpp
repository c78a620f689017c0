// The pair step through both ways in, from hand-worked states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/integer_root.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi {
namespace {

// Runs one pair step from a fresh total and returns what it added.
std::int64_t pair_step_by_bound(std::int64_t m, std::int64_t factor, std::int64_t multiplicity,
                                std::int64_t weight) {
  TupleCountState state{-1, factor, multiplicity, weight, 0, 0, 0};  // bound must not be read
  count_last_pair(state, m);
  return state.total;
}

std::int64_t pair_step_from_state(std::int64_t bound, std::int64_t factor,
                                  std::int64_t multiplicity, std::int64_t weight) {
  TupleCountState state{bound, factor, multiplicity, weight, 0, 0, 0};
  count_last_pair(state);
  return state.total;
}

TEST(PairStep, TwoFactorTuplesThroughSecondWayIn) {
  const struct {
    std::int64_t y, d2;
  } cases[] = {{529, 1},         {666, 1},           {667, 3},           {840, 5},
               {841, 6},         {960, 12},          {961, 13},          {1000, 15},
               {10000, 961},     {100000, 16047},    {1000000, 228269},  {10000000, 2955699},
               {1000000000000, 632304681176}};
  for (const auto& c : cases) {
    EXPECT_EQ(pair_step_by_bound(c.y, 23, 0, 2), c.d2) << "y = " << c.y;
  }
}

TEST(PairStep, ThreeFactorStatesThroughFirstWayIn) {
  EXPECT_EQ(pair_step_from_state(23000, 23, 1, 6), 28);  // D_3(23000)
  EXPECT_EQ(pair_step_from_state(26071, 29, 1, 6), 4);   // (29,29,31) x3 + (29,29,29)
}

TEST(PairStep, TotalAccumulatesOverSteps) {
  TupleCountState state{0, 23, 0, 2, 0, 0, 0};
  count_last_pair(state, 1000);
  EXPECT_EQ(state.total, 15);
  state.bound = 23000;
  state.factor = 23;
  state.multiplicity = 1;
  state.weight = 6;
  count_last_pair(state);
  EXPECT_EQ(state.total, 43);
}

// Pair steps whose walks are queued: the total after the flush must be what
// the same pair steps add one by one, with more distinct weights than the
// queue keeps runs (so runs are flushed to make room), runs that fill up,
// walks too long or pair bounds too large to stream, and empty walks.
TEST(PairStepQueue, SameTotalAsPairStepsOneByOne) {
  struct Step {
    std::int64_t bound, factor, multiplicity, weight;
  };
  std::vector<Step> steps;
  const std::int64_t weights[] = {2, 6, 12, 24, 60, 120, 360};
  std::int64_t v = 23;
  for (int j = 0; j < 400; ++j) {
    const std::int64_t w = weights[(j * 5 + j / 7) % 7];
    // Pair bounds from v^2 (empty walk) up to far beyond: short, long and
    // (every 50th, while the product bound m v stays below 2^63) above 2^53.
    const bool big = j % 50 == 49 && v < 1000;
    const std::int64_t m = big ? (std::int64_t{1} << 53) + 12345 : v * v + (j % 13) * v * 37 + j * j * 1000;
    steps.push_back({m * v, v, 1, w});
    v += j % 3 == 0 ? 0 : 1;
    while (count_rough_in_range(v, v) == 0) ++v;
  }
  TupleCountState one_by_one{};
  for (const Step& s : steps) {
    one_by_one.bound = s.bound;
    one_by_one.factor = s.factor;
    one_by_one.multiplicity = s.multiplicity;
    one_by_one.weight = s.weight;
    count_last_pair(one_by_one);
  }
  TupleCountState queued{};
  PairWalkQueue queue;
  for (const Step& s : steps) {
    queued.bound = s.bound;
    queued.factor = s.factor;
    queued.multiplicity = s.multiplicity;
    queued.weight = s.weight;
    count_last_pair(queued, queue);
  }
  flush_pair_walks(queued, queue);
  EXPECT_EQ(queued.total, one_by_one.total);
  // A queued walk is tallied when it is queued, as if it ran at once.
  EXPECT_EQ(queued.walked_b, one_by_one.walked_b);
  EXPECT_EQ(queued.pair_steps, one_by_one.pair_steps);
  EXPECT_EQ(one_by_one.pair_steps, static_cast<std::int64_t>(steps.size()));
  EXPECT_GT(one_by_one.total, 0);
}

// The pair bounds computed in vectors against integer arithmetic and the
// prefix table's range counts (not the rank words the vectors read), for runs
// of consecutive rough factors: runs across the end of a period and of the
// residue table, pair bounds at and next to squares and to multiples of v M
// (quotients at the table's ends), and n up to 2^53 - 1.
TEST(PairBounds, AgainstIntegerArithmetic) {
  const WalkKernels& walk_in_use = default_walk_kernels();
  if (walk_in_use.pair_bounds == nullptr) GTEST_SKIP() << "the chosen walk computes pair bounds one by one";
  const std::int64_t M = wheel_modulus_value;
  const std::int64_t top = pair_bounds_limit - 1;
  std::mt19937_64 random(20261213);
  auto check = [&](std::int64_t n, std::int64_t v, std::int64_t count) {
    RoughWalk first = rough_walk_start(v);
    PairBounds bounds;
    compute_pair_bounds(walk_in_use, n, first.value - rough_residues[first.index], first.index, count, bounds);
    RoughWalk walk = first;
    for (std::int64_t l = 0; l < count; ++l, rough_walk_step(walk)) {
      const std::int64_t m = n / walk.value, s = integer_sqrt(m);
      ASSERT_EQ(bounds.v[l], walk.value) << "n = " << n << ", l = " << l;
      ASSERT_EQ(bounds.m[l], m) << "n = " << n << ", v = " << walk.value;
      ASSERT_EQ(bounds.root[l], s) << "n = " << n << ", v = " << walk.value;
      ASSERT_EQ(bounds.rank_above_quotient[l], count_rough_in_range(1, m / walk.value))
          << "n = " << n << ", v = " << walk.value;
      ASSERT_EQ(bounds.rank_above_root[l], count_rough_in_range(1, s))
          << "n = " << n << ", v = " << walk.value;
    }
  };
  // Random bounds and runs, from small factors and from the end of a period.
  for (int round = 0; round < 400; ++round) {
    const std::int64_t n = 12167 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(top - 12167));
    const std::int64_t limit = integer_root(n, 3);
    std::int64_t v = 23 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit - 22));
    if (round % 4 == 0 && limit > M + 100) v = M - 1 - static_cast<std::int64_t>(random() % 100);
    v = largest_rough_at_most(v);
    if (v < 23) v = 23;
    check(n, v, 1 + static_cast<std::int64_t>(random() % max_pair_bounds));
  }
  // The last rough residues of the table: a run that wraps within a vector.
  check(top, largest_rough_at_most(M - 1), max_pair_bounds);
  check(top, largest_rough_at_most(2 * M - 30), max_pair_bounds);
  // m at and next to squares, and floor(m / v) at and next to multiples of M.
  for (std::int64_t v : {std::int64_t{23}, std::int64_t{1009}, largest_rough_at_most(190000)}) {
    for (std::int64_t s : {std::int64_t{67108863}, std::int64_t{94906265} / 31, std::int64_t{40001},
                           integer_sqrt(top / v)}) {
      for (std::int64_t d : {-1, 0, 1}) {
        if (s * s + d <= top / v) check(v * (s * s + d), v, 1);
      }
    }
    for (std::int64_t p = 1; p <= 40; p += 13) {
      for (std::int64_t d : {-1, 0, 1}) {
        if (p * M + d <= top / (v * v)) check(v * v * (p * M + d), v, 1);
      }
    }
  }
}

// A three-factor level's pair steps taken together (bounds in vectors where
// the walk has them) add what they add one by one, for bounds below and
// above 2^53 and runs of every length up to two chunks.
TEST(PairStepRun, SameAsPairStepsOneByOne) {
  std::mt19937_64 random(7);
  const std::int64_t ns[] = {12167, 1000000, 123456789012, pair_bounds_limit - 1, pair_bounds_limit,
                             pair_bounds_limit + 12345, 4000000000000000000};
  for (std::int64_t n : ns) {
    const std::int64_t limit = integer_root(n, 3);
    for (std::int64_t count : {1, 7, 8, 9, 63, 64, 65, 130}) {
      std::int64_t v = 23 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit - 22));
      v = std::max<std::int64_t>(23, largest_rough_at_most(v));
      // Keep the run within the level: v_last <= cube root of n.
      std::int64_t taken = count_rough_in_range(v, limit);
      if (taken > count) taken = count;
      TupleCountState one_by_one{};
      one_by_one.weight = 24;
      one_by_one.multiplicity = 1;
      PairWalkQueue queue_one;
      RoughWalk walk = rough_walk_start(v);
      for (std::int64_t j = 0; j < taken; ++j, rough_walk_step(walk)) {
        one_by_one.bound = n;
        one_by_one.factor = walk.value;
        count_last_pair(one_by_one, queue_one);
      }
      flush_pair_walks(one_by_one, queue_one);
      TupleCountState together{};
      together.weight = 24;
      together.multiplicity = 1;
      PairWalkQueue queue;
      count_last_pairs(together, n, rough_walk_start(v), taken, queue);
      flush_pair_walks(together, queue);
      EXPECT_EQ(together.total, one_by_one.total) << "n = " << n << ", v = " << v << ", " << taken;
      EXPECT_EQ(together.walked_b, one_by_one.walked_b) << "n = " << n << ", v = " << v;
      EXPECT_EQ(together.pair_steps, taken);
    }
  }
}

// For y = 10^14 the walk crosses a period of the wheel (pair root 10^7 > M).
TEST(PairStepSlow, WalkAcrossAPeriodMatchesDirectSum) {
  const std::int64_t y = 100000000000000;
  std::int64_t direct = 0;
  RoughWalk w = rough_walk_start(23);
  for (; w.value <= 10000000; rough_walk_step(w)) direct += count_rough_in_range(23, y / w.value);
  const std::int64_t below_root = count_rough_in_range(23, 10000000);
  direct = 2 * direct - below_root * below_root;
  EXPECT_EQ(direct, 76700230060043);
  EXPECT_EQ(pair_step_by_bound(y, 23, 0, 2), direct);
}

bool is_prime(std::int64_t n) {
  if (n < 2) return false;
  for (std::int64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

// Above 2^52 the double root of r^2 - 1 can come out as r. For a rough prime
// r the only pair with product exactly r^2 is (r, r), so D_2(r^2) - D_2(r^2 - 1)
// must be 1; the double root would make it 2.
TEST(PairStepSlow, ExactPairRootBelowSquareOfRoughPrime) {
  std::int64_t r = 67108865;
  auto double_root = [](std::int64_t m) {
    return static_cast<std::int64_t>(std::sqrt(static_cast<double>(m)) + 1e-11);
  };
  while (!(is_prime(r) && double_root(r * r - 1) == r)) r += 2;
  const std::int64_t at_square = pair_step_by_bound(r * r, 23, 0, 2);
  const std::int64_t below = pair_step_by_bound(r * r - 1, 23, 0, 2);
  EXPECT_EQ(at_square - below, 1) << "r = " << r;
}

}  // namespace
}  // namespace roughpi
