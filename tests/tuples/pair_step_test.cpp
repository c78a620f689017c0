// The pair step through both ways in, from hand-worked states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "wheel/rough_arithmetic.h"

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
