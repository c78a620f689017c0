// Counting past 2^63: exact roots of 128-bit numbers at and next to perfect
// powers; range counts, walks and pair steps with bounds at and next to 2^63,
// 2^64 and 10^22 against independent 128-bit counts (trial division, a
// literal walk, ordered pairs by the hyperbola); D_k(y) from 10^18 to 10^22
// against the ordered recursion of ordered_tuple_count.h, for the k where it
// is cheap; three- and four-factor slices of 128-bit levels the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ordered_tuple_count.h"
#include "tuples/factor_levels.h"
#include "support/integer_root.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"

namespace roughpi {
namespace {

using u128 = unsigned __int128;

constexpr int128 two63 = int128{1} << 63;
constexpr int128 two64 = int128{1} << 64;
constexpr int128 e18 = wide_power_of_ten(18);
constexpr int128 e22 = wide_power_of_ten(22);

// r^j, or 2^127 - 1 if it is larger.
int128 power(std::int64_t r, int j) {
  constexpr auto top = static_cast<u128>(~u128{0} >> 1);
  u128 p = 1;
  for (int e = 0; e < j; ++e) {
    if (__builtin_mul_overflow(p, static_cast<u128>(r), &p) || p > top) return static_cast<int128>(top);
  }
  return static_cast<int128>(p);
}

bool is_rough(int128 n) {
  for (int p : {2, 3, 5, 7, 11, 13, 17, 19}) {
    if (n % p == 0) return false;
  }
  return n >= 1;
}

std::int64_t rough_at_or_below(std::int64_t x) {
  while (!is_rough(x)) --x;
  return x;
}

std::int64_t rough_after(std::int64_t v, int steps) {
  for (int s = 0; s < steps; ++s) {
    ++v;
    while (!is_rough(v)) ++v;
  }
  return v;
}

// The largest r with r^j <= n, by the test's own bisection.
std::int64_t root_by_bisection(int128 n, int j) {
  std::int64_t low = 0, high = std::int64_t{1} << 62;
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    (power(mid, j) <= n ? low : high) = mid;
  }
  return low;
}

// Log-uniform in [low, high).
int128 random_between(std::mt19937_64& rng, int128 low, int128 high) {
  const long double e = std::log(static_cast<long double>(low)) +
                        std::uniform_real_distribution<long double>(0, 1)(rng) *
                            (std::log(static_cast<long double>(high)) - std::log(static_cast<long double>(low)));
  const auto x = static_cast<int128>(std::exp(e));
  return x < low ? low : x >= high ? high - 1 : x;
}

TEST(WideRoot, AtAndNextToPowersNearTwoTo63And64AndTenTo22) {
  for (int j = 2; j <= 72; ++j) {
    for (int128 target : {two63, two64, e22}) {
      const std::int64_t top = root_by_bisection(target, j);
      for (std::int64_t r = std::max<std::int64_t>(2, top - 3); r <= top + 3; ++r) {
        const int128 p = power(r, j);
        if (p >= (int128{1} << 124)) continue;  // past the roots' range
        for (int d : {-1, 0, 1}) {
          ASSERT_EQ(integer_root_wide(p + d, j), d < 0 ? r - 1 : r)
              << to_decimal(r) << "^" << j << " + " << d;
        }
      }
    }
  }
  EXPECT_EQ(integer_sqrt_wide(e22), 100000000000);
  EXPECT_EQ(integer_sqrt_wide(e22 - 1), 99999999999);
  EXPECT_EQ(integer_root_wide(e22, 3), 21544346);
  EXPECT_EQ(integer_sqrt_wide(two64), std::int64_t{1} << 32);
  EXPECT_EQ(integer_sqrt_wide(two64 - 1), (std::int64_t{1} << 32) - 1);
  // At the top of the range, where the double root is off by hundreds.
  const std::int64_t big = (std::int64_t{1} << 62) + 123456789;
  for (int d : {-1, 0, 1}) EXPECT_EQ(integer_sqrt_wide(power(big, 2) + d), d < 0 ? big - 1 : big);
}

TEST(WideRoot, RandomBoundsBetweenTwoTo63AndTenTo22) {
  std::mt19937_64 rng(1729);
  for (int t = 0; t < 20000; ++t) {
    const int128 n = random_between(rng, two63 - 1000, e22 + 1);
    const int j = 2 + static_cast<int>(rng() % 15);
    const std::int64_t r = integer_root_wide(n, j);
    ASSERT_TRUE(power(r, j) <= n && power(r + 1, j) > n) << to_decimal(n) << ", j = " << j;
  }
}

TEST(WideRangeCount, TrialDivisionNearTwoTo63And64AndTenTo22) {
  std::mt19937_64 rng(4711);
  for (int128 base : {two63, two64, e22, int128{1} << 100}) {
    std::vector<int128> below(20001);  // rough numbers in [base - 10000, base - 10000 + i)
    for (int i = 0; i < 20000; ++i) below[i + 1] = below[i] + is_rough(base - 10000 + i);
    for (int t = 0; t < 2000; ++t) {
      const int a = static_cast<int>(rng() % 20000);
      const int b = a + static_cast<int>(rng() % (20000 - a));
      const int128 from = base - 10000 + a, to = base - 10000 + b;
      ASSERT_EQ(compact_rank_wide(to + 1) - compact_rank_wide(from), below[b + 1] - below[a])
          << to_decimal(from) << ".." << to_decimal(to);
    }
  }
  EXPECT_EQ(compact_rank_wide(two63 - 1), compact_rank(INT64_MAX));
}

// The walk of the pair step, literally: for each rough b in (v, last], the
// rough c in [b, m / b], less one; from the test's oracle counts.
int128 literal_walk(int128 m, std::int64_t v, std::int64_t last) {
  u128 sum = 0;
  oracle::for_each_rough(static_cast<u128>(v) + 1, static_cast<u128>(last), [&](u128 b) {
    sum += oracle::rough_between(b, static_cast<u128>(m) / b) - 1;
  });
  return static_cast<int128>(sum);
}

void expect_walk(int128 m, std::int64_t v, std::int64_t last) {
  const int128 expected = literal_walk(m, v, last);
  ASSERT_EQ(pair_walk_sum_wide(m, v, last), expected)
      << "m = " << to_decimal(m) << ", v = " << v << ", last = " << last;
  if (m >= two63) return;
  for (WalkMethod method : all_walk_methods) {
    if (!walk_method_available(method)) continue;
    ASSERT_EQ(pair_walk_sum_with(method, static_cast<std::int64_t>(m), v, last), expected)
        << walk_method_name(method) << ": m = " << to_decimal(m) << ", v = " << v;
  }
}

// Walks at the bottom (the largest quotients: for m >= 2^64 the first b have
// quotients past 64 bits), at the b where the quotient drops below 2^64, in
// the middle and at the pair root; 64-bit pair bounds just below 2^63 with
// every walk this CPU has.
TEST(WideWalk, AgainstALiteralWalkAtAndNextToTwoTo63And64AndTenTo22) {
  std::vector<int128> ms;
  for (int128 edge : {two63, two64, e22}) {
    for (int d = -2; d <= 2; ++d) ms.push_back(edge + d);
  }
  std::mt19937_64 rng(99991);
  for (int t = 0; t < 12; ++t) ms.push_back(random_between(rng, two63, e22));
  for (int128 m : ms) {
    const std::int64_t s = integer_sqrt_wide(m);
    expect_walk(m, 23, rough_after(23, 3000));
    const auto high = static_cast<std::int64_t>(m >> 64);  // b above it: quotient below 2^64
    if (high > 60) expect_walk(m, rough_at_or_below(high - 40), rough_after(high, 40));
    expect_walk(m, rough_at_or_below(s / 3), rough_at_or_below(s / 3) + 20000);
    expect_walk(m, rough_at_or_below(s - 3000), s);
  }
}

// Single b whose quotient q = m / b lies at and next to 2^64 (where the walk
// changes its division) and to multiples of M above and below 2^64 (where
// the period count turns over; q + 1 a multiple of M ranks residue M itself),
// with the remainder m - q b at both ends.
TEST(WideWalk, QuotientsAtTwoTo64AndAtMultiplesOfTheModulus) {
  std::mt19937_64 rng(8128);
  constexpr std::int64_t M = wheel_modulus_value;
  for (int t = 0; t < 600; ++t) {
    const std::int64_t b = rough_at_or_below(100 + static_cast<std::int64_t>(rng() % 3000000000));
    std::vector<int128> qs = {two64 - 1, two64, two64 + 1};
    const int128 periods = two64 / M - 2 + static_cast<int128>(rng() % 5);
    const int128 far = static_cast<int128>(rng() % 1000000000000) * M;  // q up to 10^19 M
    for (int128 base : {periods * M, far}) {
      for (int d = -2; d <= 1; ++d) qs.push_back(base + d);
    }
    for (int128 q : qs) {
      if (q < b) continue;
      for (std::int64_t rest : {std::int64_t{0}, b - 1, static_cast<std::int64_t>(rng() % b)}) {
        const int128 m = q * b + rest;
        if (m >= (int128{1} << 124)) continue;
        expect_walk(m, rough_at_or_below(b - 1), b);
      }
    }
  }
}

// The pair step (m, v, W, R) from the state, through the 128-bit entry.
int128 pair_step(int128 m, std::int64_t v, std::int64_t w, std::int64_t r, bool queued) {
  TupleCountState state{-1, v, r, w, 0, 0, 0};
  if (queued) {
    PairWalkQueue queue;
    count_last_pair_wide(state, m, queue);
    flush_pair_walks(state, queue);
  } else {
    count_last_pair_wide(state, m);
  }
  return state.total;
}

// With W = 2, R = 0 a pair step counts the ordered pairs of rough numbers
// at least v with product at most m; with W = 6, R = 1 the ordered triples
// whose smallest factor is v and whose product is at most m v:
//   3 P(m, v) - 3 N(v, m / v) + [v^2 <= m]
// (one place holds v, two places, all three), P the ordered pairs and N the
// rough numbers in [v, m / v].
TEST(WidePairStep, OrderedPairsAndTriplesAtAndNextToTwoTo63And64AndTenTo22) {
  std::mt19937_64 rng(6174);
  std::vector<int128> ms;
  for (int128 edge : {two63, two64, e22}) {
    for (int d = -2; d <= 2; ++d) ms.push_back(edge + d);
  }
  for (int t = 0; t < 12; ++t) ms.push_back(random_between(rng, two63, e22));
  for (int128 m : ms) {
    const std::int64_t s = integer_sqrt_wide(m);
    for (int below : {0, 1, 7, 300, 2000}) {
      std::int64_t v = rough_at_or_below(s);
      for (int i = 0; i < below; ++i) v = rough_at_or_below(v - 1);
      const auto pairs = static_cast<int128>(oracle::ordered_pairs(static_cast<u128>(m), v));
      const auto repeated = static_cast<int128>(oracle::rough_between(v, static_cast<u128>(m / v)));
      const int128 triples = 3 * pairs - 3 * repeated + 1;
      for (bool queued : {false, true}) {
        ASSERT_EQ(pair_step(m, v, 2, 0, queued), pairs) << "m = " << to_decimal(m) << ", v = " << v;
        ASSERT_EQ(pair_step(m, v, 6, 1, queued), triples) << "m = " << to_decimal(m) << ", v = " << v;
      }
      // The work tallies as on the 64-bit path: one pair step, and the rough
      // b in (v, s] walked, whole or in pieces.
      const auto walked = static_cast<std::int64_t>(oracle::rough_between(static_cast<u128>(v) + 1, s));
      TupleCountState whole{-1, v, 0, 2, 0, 0, 0};
      count_last_pair_wide(whole, m);
      ASSERT_EQ(whole.pair_steps, 1) << "m = " << to_decimal(m) << ", v = " << v;
      ASSERT_EQ(whole.walked_b, walked) << "m = " << to_decimal(m) << ", v = " << v;
      // In pieces: the first with the closed forms, cut at rough numbers.
      TupleCountState state{-1, v, 1, 6, 0, 0, 0};
      std::int64_t after = v;
      const std::int64_t cuts[] = {v + (s - v) / 3, v + (s - v) / 2, s};
      for (int i = 0; i < 3; ++i) {
        const std::int64_t last = i == 2 ? s : std::max(after, rough_at_or_below(cuts[i]));
        count_last_pair_piece_wide(state, m, after, last, i == 0);
        after = last;
      }
      ASSERT_EQ(state.total, triples) << "pieces, m = " << to_decimal(m) << ", v = " << v;
      ASSERT_EQ(state.pair_steps, 1) << "pieces, m = " << to_decimal(m) << ", v = " << v;
      ASSERT_EQ(state.walked_b, walked) << "pieces, m = " << to_decimal(m) << ", v = " << v;
    }
  }
}

struct TupleCase {
  int128 y;
  std::int32_t k;
};

// Cases where the ordered recursion is quick: k within two of log_23(y), so
// the top levels run on 128-bit bounds and hand over to 64 bits below.
std::vector<TupleCase> wide_tuple_cases() {
  std::vector<TupleCase> cases = {{e18 + 12345, 12},      {two63 - 1, 13},
                                  {two63, 13},            {two63 + 1, 13},
                                  {two64 - 1, 13},        {two64, 13},
                                  {two64 + 1, 13},        {wide_power_of_ten(19), 13},
                                  {wide_power_of_ten(20), 14}, {wide_power_of_ten(21), 14},
                                  {wide_power_of_ten(21), 15}, {e22 - 1, 15},
                                  {e22, 15},              {e22, 16},
                                  {e22, 17}};
  // Perfect powers and their neighbours, where level limits move.
  for (const TupleCase& power_case : {TupleCase{power(29, 14), 14}, TupleCase{power(31, 14), 14},
                                      TupleCase{power(23, 15) * 29, 15}}) {
    for (int d = -1; d <= 1; ++d) cases.push_back({power_case.y + d, power_case.k});
  }
  // Random bounds with the longest tuples that exist, and one factor fewer
  // where that stays quick (y below 23^(k + 1.45)).
  std::mt19937_64 rng(2718);
  for (int t = 0; t < 8; ++t) {
    const int128 y = random_between(rng, two63, e22);
    std::int32_t k = 1;
    while (power(23, k + 1) <= y) ++k;
    cases.push_back({y, k});
    if (std::log(static_cast<double>(y)) / std::log(23.0) < k + 0.45) cases.push_back({y, k - 1});
  }
  return cases;
}

TEST(WideTupleCount, OrderedRecursionFromTenTo18ToTenTo22) {
  for (const TupleCase& c : wide_tuple_cases()) {
    ASSERT_EQ(count_rough_tuples(c.y, c.k), oracle::tuples(c.y, c.k))
        << "D_" << c.k << "(" << to_decimal(c.y) << ")";
  }
}

TEST(WideTupleCount, OneFactorAndTheThresholdsAtPowersOf23) {
  for (int128 y : {two63 - 1, two63, two64 + 7, e22}) {
    EXPECT_EQ(count_rough_tuples(y, 1), oracle::tuples(y, 1)) << to_decimal(y);
  }
  for (std::int32_t k = 14; k <= 16; ++k) {
    EXPECT_EQ(count_rough_tuples(power(23, k) - 1, k), 0) << "k = " << k;
    EXPECT_EQ(count_rough_tuples(power(23, k), k), 1) << "k = " << k;
    EXPECT_FALSE(rough_tuples_exist(power(23, k) - 1, k));
  }
  EXPECT_FALSE(rough_tuples_exist(e22, 17));
}

// A slice of the level (n, 23, k!, 0, j) holds the ordered j-tuples whose
// smallest factor lies in [first, last]: those with every factor at least
// first, less those with every factor at least the next rough number.
TEST(WideLevelSlice, ThreeAndFourFactorsNearTheirRoots) {
  struct Slice {
    int128 n;
    std::int32_t j;
    std::int64_t back;  // how far below the level's limit the slice starts
  };
  const Slice slices[] = {{two64 + 1, 3, 4000}, {e22, 3, 3000}, {e22 - 1, 3, 200},
                          {two64 + 1, 4, 500},  {e22, 4, 200},  {wide_power_of_ten(21), 5, 100}};
  for (const Slice& s : slices) {
    const std::int64_t limit = root_by_bisection(s.n, s.j);
    const std::int64_t first = rough_after(limit - s.back - 1, 1);
    const std::int64_t last = rough_at_or_below(limit - s.back / 3);
    TupleCountState state{};
    count_level_slice_wide(state, s.n, 23, factorials[s.j], 0, s.j, first, last);
    const u128 from_first = oracle::ordered_tuples(static_cast<u128>(s.n), s.j, first);
    const u128 after_last = oracle::ordered_tuples(static_cast<u128>(s.n), s.j, rough_after(last, 1));
    EXPECT_EQ(state.total, static_cast<int128>(from_first - after_last))
        << "n = " << to_decimal(s.n) << ", j = " << s.j << ", values " << first << ".." << last;
  }
}

// Whole walks past 2^63: D_2 (one pair step, its walk of 5.2e8 to 7.3e8 b
// all on the 128-bit path) against the hyperbola; the three-factor slice
// whose one pair step has that bound; and D_2 across 2^63, where the 64-bit
// walks hand over (2^63 is even: no pair has it as product).
TEST(WideTupleCountSlow, TwoFactorsPastTwoTo64AndAThreeFactorSliceOnIt) {
  const int128 y = two64 + 1;  // 274177 * 67280421310721
  const auto pairs = static_cast<int128>(oracle::ordered_pairs(static_cast<u128>(y), 23));
  EXPECT_EQ(count_rough_tuples(y, 2), pairs);
  TupleCountState state{};
  count_level_slice_wide(state, 23 * y + 22, 23, 6, 0, 3, 23, 23);
  const auto repeated = static_cast<int128>(oracle::rough_between(23, static_cast<u128>(y / 23)));
  EXPECT_EQ(state.total, 3 * pairs - 3 * repeated + 1);
}

// One factor fewer than the longest at 10^20: 128-bit levels over a far
// larger 64-bit enumeration (the recursion takes seconds here).
TEST(WideTupleCountSlow, OrderedRecursionAtTenTo20) {
  const int128 y = wide_power_of_ten(20);
  EXPECT_EQ(count_rough_tuples(y, 13), oracle::tuples(y, 13));
}

TEST(WideTupleCountSlow, TwoFactorsAcrossTwoTo63) {
  const int128 below = count_rough_tuples(two63 - 1, 2);
  EXPECT_GT(below, two63);  // the 64-bit path's count itself passes 2^63
  EXPECT_EQ(count_rough_tuples(two63, 2), below);
}

}  // namespace
}  // namespace roughpi
