// Every fast walk against the literal walk, one test instance per walk; a walk
// this CPU lacks is skipped, and the output says so. The cases aim at the
// places where the vector walks' floors could slip: quotients next to the
// table's boundaries, pair bounds around 2^53 (where the quotient's error
// analysis changes), squares of large rough numbers, pair bounds up to 10^18,
// every tail length, and walks across the wrap of the residue table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "counting_tables_only.h"
#include "primes/prime_count.h"
#include "support/integer_root.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "walk/walk_common.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {
namespace {


// The rough value k steps after v.
std::int64_t rough_after(std::int64_t v, int k) {
  RoughWalk w = rough_walk_start(v);
  for (int j = 0; j < k; ++j) rough_walk_step(w);
  return w.value;
}

// The largest rough value at or below x (x >= 1).
std::int64_t rough_at_or_below(std::int64_t x) {
  while (count_rough_in_range(x, x) == 0) --x;
  return x;
}

// The rough value j places below rough v (or 23).
std::int64_t rough_below(std::int64_t v, int j) {
  for (int step = 0; step < j && v > 23; ++step) v = rough_at_or_below(v - 1);
  return std::max<std::int64_t>(v, 23);
}

constexpr std::int64_t two53 = std::int64_t{1} << 53;
constexpr std::int64_t ten18 = 1000000000000000000;

class FastWalk : public testing::TestWithParam<WalkMethod> {
 protected:
  void SetUp() override {
    if (!walk_method_available(GetParam())) {
      GTEST_SKIP() << "this CPU lacks the " << walk_method_name(GetParam()) << " walk";
    }
  }

  // A walk stopped at s <= floor(sqrt(m)); the full walk has s = floor(sqrt(m)).
  void expect_same_walk(std::int64_t m, std::int64_t v, std::int64_t s) const {
    ASSERT_EQ(pair_walk_sum_with(GetParam(), m, v, s), pair_walk_sum_literal(m, v, s))
        << walk_method_name(GetParam()) << ": m = " << m << ", v = " << v << ", s = " << s;
  }
  void expect_same_walk(std::int64_t m, std::int64_t v) const {
    expect_same_walk(m, v, integer_sqrt(m));
  }
  // Every walk of 0..40 b that ends at the pair root.
  void expect_every_tail(std::int64_t m) const {
    const std::int64_t top = rough_at_or_below(integer_sqrt(m));
    std::int64_t v = top;
    for (int length = 0; length <= 40 && v >= 23; ++length) {
      expect_same_walk(m, v);
      v = rough_at_or_below(v - 1);
    }
  }
};

// Where the CPU's features decide, the default is the last walk it runs;
// where the core decides (AArch64), a walk it runs all the same.
TEST(PairWalk, DefaultIsTheBestWalkThisCpuHas) {
  std::printf("walks this CPU has:");
  for (WalkMethod method : all_walk_methods) {
    if (walk_method_available(method)) std::printf(" %s", walk_method_name(method));
  }
  std::printf("; default %s (core '%s')\n", walk_method_name(best_walk_method()), best_walk_core());
  EXPECT_EQ(default_walk_kernels().method, best_walk_method());
  EXPECT_TRUE(walk_method_available(WalkMethod::literal));
  EXPECT_TRUE(walk_method_available(best_walk_method()));
  if (*best_walk_core() != '\0') return;
  for (WalkMethod method : all_walk_methods) {
    if (walk_method_available(method)) {
      EXPECT_GE(static_cast<int>(best_walk_method()), static_cast<int>(method));
    }
  }
}

TEST(PairWalk, NamesRoundTripAndUnknownNamesAreRefused) {
  for (WalkMethod method : all_walk_methods) {
    WalkMethod parsed = WalkMethod::literal;
    ASSERT_TRUE(walk_method_from_name(walk_method_name(method), parsed));
    EXPECT_EQ(parsed, method);
  }
  WalkMethod untouched = WalkMethod::compact;
  EXPECT_FALSE(walk_method_from_name("avx", untouched));
  EXPECT_FALSE(walk_method_from_name("", untouched));
  EXPECT_FALSE(walk_method_from_name("AVX2", untouched));
  EXPECT_EQ(untouched, WalkMethod::compact);
}

TEST_P(FastWalk, EveryTailLengthAndEmptyWalks) {
  std::mt19937_64 rng(4242);
  for (int t = 0; t < 200; ++t) {
    expect_every_tail(529 + static_cast<std::int64_t>(rng() % ten18));
  }
  for (std::int64_t m : {std::int64_t{529}, std::int64_t{840}, std::int64_t{841}, ten18}) {
    expect_every_tail(m);
  }
}

TEST_P(FastWalk, RandomWalksOverTheWholeRange) {
  std::mt19937_64 rng(20261212);
  for (int t = 0; t < 3000; ++t) {
    // Pair bounds spread over every magnitude from 23^2 to 10^18.
    const int digits = 3 + static_cast<int>(rng() % 16);
    std::int64_t scale = 1;
    for (int d = 0; d < digits; ++d) scale *= 10;
    const std::int64_t m = std::max<std::int64_t>(529, static_cast<std::int64_t>(rng() % scale));
    const std::int64_t s = integer_sqrt(m);
    // v anywhere from 23 to the cube root, as the factor levels hand it over,
    // and the walk cut to at most a few thousand b to stay quick.
    const std::int64_t top = std::max<std::int64_t>(23, integer_root(m, 3));
    const std::int64_t v = rough_at_or_below(23 + static_cast<std::int64_t>(rng() % (top - 22)));
    const std::int64_t stop = std::min(s, v + static_cast<std::int64_t>(rng() % 20000));
    expect_same_walk(m, v, std::max(stop, v));
  }
}

TEST_P(FastWalk, PairBoundsAroundTwoToThe53) {
  // Below, at and above 2^53 and the limit below which rounded quotients need
  // no correction; walks at the top (b near sqrt(m), where m + b matters),
  // and from the bottom.
  for (std::int64_t edge : {two53 - (std::int64_t{1} << 27), two53}) {
    for (std::int64_t d = -40; d <= 40; ++d) {
      const std::int64_t m = edge + d;
      const std::int64_t s = integer_sqrt(m);
      expect_same_walk(m, rough_below(rough_at_or_below(s), 20));
      expect_same_walk(m, 23, 23 + 400);
      expect_same_walk(m, rough_at_or_below(s / 3), rough_at_or_below(s / 3) + 300);
    }
  }
}

TEST_P(FastWalk, SquaresOfLargeRoughNumbers) {
  // Rough r above 2^26.5, where the double square root starts to fail and
  // the quotients m / b near b = r are at their closest to integers.
  std::mt19937_64 rng(77);
  std::vector<std::int64_t> roots = {94906267, 99999989, 999999937, 1000000007 - 6};
  for (int t = 0; t < 20; ++t) {
    roots.push_back(rough_at_or_below(94906266 + static_cast<std::int64_t>(rng() % 905093733)));
  }
  for (std::int64_t r : roots) {
    r = rough_at_or_below(r);
    for (std::int64_t d : {-1, 0, 1}) {
      const std::int64_t m = r * r + d;
      expect_same_walk(m, rough_below(rough_at_or_below(integer_sqrt(m)), 30));
      expect_same_walk(m, rough_below(r, 17), r - 1 >= rough_below(r, 17) ? r - 1 : r);
    }
  }
}

TEST_P(FastWalk, ShortWalksNearTenToTheEighteen) {
  std::mt19937_64 rng(31337);
  for (int t = 0; t < 2000; ++t) {
    const std::int64_t m = ten18 - static_cast<std::int64_t>(rng() % 1000000000000000);
    const std::int64_t s = integer_sqrt(m);
    expect_same_walk(m, rough_at_or_below(s - static_cast<std::int64_t>(rng() % 3000)));
  }
  // Where the vector walks take over from integer division (b > m >> 51).
  for (std::int64_t m : {ten18, std::int64_t{999999999926999807}, INT64_MAX / 2}) {
    for (std::int64_t below : {0, 1, 7, 40}) {
      const std::int64_t v = rough_at_or_below((m >> 51) - below);
      expect_same_walk(m, v, v + 300);
    }
  }
  // Here (double)m rounds up, and an unchecked quotient rounded to nearest
  // would be one too large at b = 1000003.
  expect_same_walk(999999999926999807, rough_at_or_below(1000003 - 1), 1000003 + 200);
}

// Pair bounds from 10^18 to 2^63 - 1, the largest the 64-bit walks take (the
// 128-bit top of a count hands every smaller pair bound to them): random
// walks as the levels make them, every tail at the top, and the b where the
// vector walks take over from integer division.
TEST_P(FastWalk, PairBoundsFromTenTo18ToTwoTo63) {
  std::mt19937_64 rng(9223);
  for (int t = 0; t < 1000; ++t) {
    const std::int64_t m = ten18 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(INT64_MAX - ten18));
    const std::int64_t top = integer_root(m, 3);
    const std::int64_t v = rough_at_or_below(23 + static_cast<std::int64_t>(rng() % (top - 22)));
    expect_same_walk(m, v, std::min(integer_sqrt(m), v + static_cast<std::int64_t>(rng() % 20000)));
  }
  for (std::int64_t m : {INT64_MAX, INT64_MAX - 1, INT64_MAX - 2}) {
    expect_every_tail(m);
    for (std::int64_t below : {0, 1, 40}) {
      const std::int64_t v = rough_at_or_below((m >> 51) - below);
      expect_same_walk(m, v, v + 300);
    }
  }
}

// Quotients q = m / b at and next to multiples of M (q = P M + r with r near
// 0, where the period count may fall one short) and of the rank table's
// 120-wide spans, with the remainder m mod b at both ends.
TEST_P(FastWalk, QuotientsAtTableBoundaries) {
  std::mt19937_64 rng(5150);
  const std::int64_t M = wheel_modulus_value;
  for (int t = 0; t < 3000; ++t) {
    const std::int64_t b = rough_at_or_below(1000 + static_cast<std::int64_t>(rng() % 5000000));
    // m = q b + rem must stay below 2^62, and q below 2^50.
    const std::int64_t limit = std::min(std::int64_t{1} << 50, (std::int64_t{1} << 62) / b);
    const auto periods = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limit / M - 1));
    std::int64_t q;
    switch (t % 3) {
      case 0:  // a whole number of periods
        q = M * (1 + periods);
        break;
      case 1:  // a multiple of 120 inside a period
        q = M * periods + 120 * (1 + static_cast<std::int64_t>(rng() % 80829));
        break;
      default:  // anywhere
        q = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limit));
        break;
    }
    q += static_cast<std::int64_t>(rng() % 5) - 2;  // r = -2 .. 2 around the boundary
    if (q < b) continue;
    for (std::int64_t rem : {std::int64_t{0}, b - 1, static_cast<std::int64_t>(rng() % b)}) {
      const std::int64_t m = q * b + rem;
      // Walks of one to a few b, the first being b itself.
      expect_same_walk(m, rough_at_or_below(b - 1), b);
      expect_same_walk(m, rough_at_or_below(b - 1), b + 60);
    }
  }
}

TEST_P(FastWalk, WalksAcrossThePeriodAndTheResidueTableWrap) {
  // Batches that start at every position just before the wrap from residue
  // M - 1 to M + 1 (the end of the residue table), in several periods.
  const std::int64_t M = wheel_modulus_value;
  for (std::int64_t period : {std::int64_t{1}, std::int64_t{2}, std::int64_t{37}}) {
    const std::int64_t last = period * M - 1;  // rough, index phi - 1
    for (int before = 0; before <= 20; ++before) {
      const std::int64_t v = rough_below(last, before);
      const std::int64_t m = (last + 100000) * (last + 100000);
      expect_same_walk(m, v, rough_after(v, 40));
      expect_same_walk(m, v, rough_after(v, before + 1));
    }
  }
  // Long walks over whole periods.
  for (std::int64_t s : {std::int64_t{9699700}, std::int64_t{9699691}, std::int64_t{9699720}}) {
    const std::int64_t m = s * s + 17;
    expect_same_walk(m, rough_at_or_below(9699600));
    expect_same_walk(m, 9699689);
  }
  expect_same_walk(100000000000000, 23);    // 10^14: s = 10^7 > M
  expect_same_walk(4000000000000000, 23);   // s = 2 M + ...: two wraps
}

// Walks over the end of the first period M, where neon-recip stops reading
// reciprocals from its table and refines each lane's reciprocal from the
// batch before; and walks that start above it (seeded by division). Long
// walks cross it from each of 96 places, so that the crossing falls in every
// lane of a batch and every step of the main loop's groups of four batches;
// short ones (1 to 17 b: a batch not full, one full and more) start on either
// side. Pair bounds below 2^53 - 2^27 and above, all with root past 2M; and
// m = r^2 + d with b up to r, whose quotients lie close to integers.
TEST_P(FastWalk, WalksAcrossTheEndOfTheFirstPeriod) {
  const std::int64_t M = wheel_modulus_value;
  const std::int64_t below_rounding_limit = two53 - (std::int64_t{1} << 27) - 1;
  const std::int64_t bounds[] = {below_rounding_limit, two53 + 1, ten18, INT64_MAX};
  for (std::int64_t m : bounds) {
    for (int before = 0; before < 96; ++before) {
      const std::int64_t v = rough_below(M - 1, before);
      expect_same_walk(m, v, rough_after(v, 300));
    }
    for (std::int64_t v : {std::int64_t{23}, rough_below(M - 1, 5), M - 1, M + 1,
                           rough_below(2 * M - 1, 3), rough_below(5 * M - 1, 11)}) {
      for (int count = 1; count <= 17; ++count) expect_same_walk(m, v, rough_after(v, count));
    }
  }
  // b near r, above M: rough r with r^2 below 2^53 - 2^27 and above 2^53.
  for (std::int64_t r : {std::int64_t{94906249}, std::int64_t{50000017}, std::int64_t{1000000007}}) {
    r = rough_at_or_below(r);
    for (std::int64_t d : {-1, 0, 1}) expect_same_walk(r * r + d, rough_below(r, 400), r);
  }
}

// Whole periods of the wheel above M (the second and the ninth): every eight
// consecutive gaps of the wheel, the distance neon-recip's reciprocals are
// carried across, once in each walk.
TEST_P(FastWalk, WholePeriodsAboveTheFirst) {
  const std::int64_t M = wheel_modulus_value;
  for (std::int64_t m : {two53 - (std::int64_t{1} << 27) - 1, INT64_MAX}) {
    for (std::int64_t period : {1, 8}) expect_same_walk(m, period * M - 1, (period + 1) * M - 1);
  }
}

TEST_P(FastWalk, TupleCountsSameAsTheLiteralWalk) {
  struct Case {
    int128 y;
    std::int32_t k;
  };
  // Past 2^63 the top levels are 128-bit and every pair step below them
  // runs on the walk chosen.
  const int128 two64 = int128{1} << 64;
  const Case cases[] = {{1000000000, 2},      {1000000000, 3},      {10000000000000, 2},
                        {10000000000000, 4},  {4503599627370497, 2}, {71021222453280, 5},
                        {two64 + 1, 13},      {wide_power_of_ten(21), 14},
                        {wide_power_of_ten(22), 15}};
  for (const Case& c : cases) {
    const int128 expected = count_rough_tuples(c.y, c.k, WalkMethod::literal);
    EXPECT_EQ(count_rough_tuples(c.y, c.k, GetParam()), expected) << "D_" << c.k << "(" << to_decimal(c.y) << ")";
  }
  EXPECT_EQ(count_primes(1000000000, GetParam()), 50847534);
}

// From the counting tables alone, as roughpi runs them (the first b by
// division then step by neighbouring residues, the factor levels walk the
// residues): the literal walk's sums, taken from the full tables, on walks
// with b taken by division before the kernel (m >= 2^51), across the residue
// table's wrap and at random, and whole tuple counts.
TEST_P(FastWalk, SameFromTheCountingTablesAlone) {
  struct Walk {
    std::int64_t m, v, s;
  };
  std::vector<Walk> walks;
  for (std::int64_t m : {ten18, std::int64_t{999999999926999807}, INT64_MAX / 2,
                         std::int64_t{1} << 51, two53}) {
    for (std::int64_t v : {std::int64_t{23}, rough_at_or_below(std::max<std::int64_t>(23, (m >> 51) - 7))}) {
      walks.push_back({m, v, v + 3000});
    }
  }
  const std::int64_t M = wheel_modulus_value;
  for (std::int64_t period : {std::int64_t{1}, std::int64_t{37}}) {
    const std::int64_t v = rough_below(period * M - 1, 9);
    walks.push_back({(period * M + 100000) * (period * M + 100000), v, rough_after(v, 40)});
  }
  std::mt19937_64 rng(8128);
  for (int t = 0; t < 300; ++t) {
    const std::int64_t m = 529 + static_cast<std::int64_t>(rng() % ten18);
    const std::int64_t v = rough_at_or_below(23 + static_cast<std::int64_t>(rng() % (integer_root(m, 3))));
    walks.push_back({m, v, std::min(integer_sqrt(m), v + static_cast<std::int64_t>(rng() % 5000))});
  }
  const struct {
    std::int64_t y;
    std::int32_t k;
  } tuples[] = {{1000000000, 3}, {10000000000000, 3}, {10000000000000, 4}, {4503599627370497, 2}};
  std::vector<std::int64_t> expected, expected_tuples;
  for (const Walk& w : walks) expected.push_back(pair_walk_sum_literal(w.m, w.v, std::max(w.s, w.v)));
  for (const auto& c : tuples) expected_tuples.push_back(count_rough_tuples(c.y, c.k, WalkMethod::literal));
  const CountingTablesOnly counting_tables_only;
  for (std::size_t j = 0; j < walks.size(); ++j) {
    const Walk& w = walks[j];
    ASSERT_EQ(pair_walk_sum_with(GetParam(), w.m, w.v, std::max(w.s, w.v)), expected[j])
        << walk_method_name(GetParam()) << ": m = " << w.m << ", v = " << w.v << ", s = " << w.s;
  }
  for (std::size_t j = 0; j < std::size(tuples); ++j) {
    EXPECT_EQ(count_rough_tuples(tuples[j].y, tuples[j].k, GetParam()), expected_tuples[j])
        << "D_" << tuples[j].k << "(" << tuples[j].y << ")";
  }
}

// Walks run back to back as one stream: the sum must be that of the same
// walks one by one with the literal walk, whatever their lengths (every tail
// length, whole batches, the longest that streams), their order, their
// places (across the residue table's wrap) and their pair bounds (up to
// 2^53 - 1).
TEST(WalkStream, SameAsTheWalksOneByOne) {
  if (!walk_method_available(WalkMethod::avx512)) GTEST_SKIP() << "this CPU lacks the avx512 walk";
  std::mt19937_64 random(20261212);
  const std::int64_t M = wheel_modulus_value;
  struct Walk {
    std::int64_t m, v, count;
  };
  auto random_walk = [&](std::int64_t count) {
    std::int64_t v = 0, m = 0;
    switch (random() % 3) {
      case 0:  // small values
        v = rough_at_or_below(23 + static_cast<std::int64_t>(random() % 100000));
        break;
      case 1:  // just before the end of a period (the ninth ends below 2^26.5)
        v = rough_below((1 + static_cast<std::int64_t>(random() % 9)) * M - 1,
                        static_cast<int>(random() % 24));
        break;
      default:  // anywhere below 2^26
        v = rough_at_or_below(23 + static_cast<std::int64_t>(random() % (std::int64_t{1} << 26)));
        break;
    }
    const std::int64_t last = rough_after(v, static_cast<int>(count));
    // A pair bound with root at or above the walk's last b, below 2^53.
    const std::int64_t lowest = last * last;
    EXPECT_LT(lowest, two53);
    const std::int64_t room = std::min<std::int64_t>(two53 - 1 - lowest, 4 * last * last);
    m = lowest + (room > 0 ? static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(room)) : 0);
    return Walk{m, v, count};
  };
  // The walks queued as a pair step queues them; each one's L(m, v) is its
  // part of the rank sum less its offset.
  auto stream_sum = [](const std::vector<Walk>& walks) {
    std::vector<QueuedWalk> queued;
    std::int64_t offsets = 0;
    for (const Walk& w : walks) {
      queued.push_back(queued_walk(w.m, w.v, compact_rank(w.v), w.count));
      offsets += queued_walk_offset(compact_rank(w.v), w.count);
    }
    return pair_walk_rank_sum_stream(walk_kernels(WalkMethod::avx512), queued.data(), static_cast<std::int64_t>(queued.size())) -
           offsets;
  };
  // The same walks one by one, by the literal walk.
  auto literal_sum = [](const std::vector<Walk>& walks) {
    std::int64_t sum = 0;
    for (const Walk& w : walks) {
      sum += pair_walk_sum_literal(w.m, w.v, rough_after(w.v, static_cast<int>(w.count)));
    }
    return sum;
  };
  for (int round = 0; round < 300; ++round) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() % max_stream_walks);
    std::vector<Walk> walks;
    for (std::int64_t j = 0; j < n; ++j) {
      std::int64_t count = 0;
      switch (random() % 4) {
        case 0: count = 1 + static_cast<std::int64_t>(random() % 40); break;
        case 1: count = 8 * (1 + static_cast<std::int64_t>(random() % 16)); break;
        case 2: count = max_stream_walk_count - static_cast<std::int64_t>(random() % 3); break;
        default: count = 1 + static_cast<std::int64_t>(random() % max_stream_walk_count); break;
      }
      walks.push_back(random_walk(count));
    }
    ASSERT_EQ(stream_sum(walks), literal_sum(walks)) << "round " << round;
  }
  // Streams of one shape, which random walks seldom make: a single b, whole
  // batches only (no lane past a walk's end), every walk within one batch,
  // and the longest walks, max_stream_walks of them.
  struct Shape {
    const char* name;
    std::int64_t walks;
    std::int64_t (*count)(std::int64_t j);
  };
  const Shape shapes[] = {
      {"one walk of one b", 1, [](std::int64_t) -> std::int64_t { return 1; }},
      {"whole batches only", max_stream_walks, [](std::int64_t j) { return 8 * (1 + j % 5); }},
      {"fewer than 8 b each", max_stream_walks, [](std::int64_t j) { return 1 + j % 7; }},
      {"the longest walks", max_stream_walks,
       [](std::int64_t j) { return max_stream_walk_count - j % 8; }},
  };
  for (const Shape& shape : shapes) {
    std::vector<Walk> walks;
    for (std::int64_t j = 0; j < shape.walks; ++j) walks.push_back(random_walk(shape.count(j)));
    EXPECT_EQ(stream_sum(walks), literal_sum(walks)) << shape.name;
  }
  // Pair bounds at the top of the range that streams.
  const std::int64_t top = two53 - 1;
  const std::vector<Walk> at_top = {{top, 23, 1000}, {top, rough_below(integer_sqrt(top), 40), 40}};
  EXPECT_EQ(stream_sum(at_top), literal_sum(at_top));
}

#if defined(__x86_64__)
// The AVX-512 kernel reads the words of its first far_batches batches one by
// one and tries the window on the rest; the count is only a hint, so every
// value must give the same sum: none, a few, every batch, more than there are;
// and that sum is the literal walk's.
TEST(AvxFarBatches, AnyHintGivesTheSameSum) {
  if (!walk_method_available(WalkMethod::avx512)) GTEST_SKIP() << "this CPU lacks the avx512 walk";
  std::mt19937_64 random(20261213);
  for (int round = 0; round < 60; ++round) {
    // Pair bounds from 10^9 to 2^62, half of them above 2^53.
    const int bits = 30 + static_cast<int>(random() % 33);
    const std::int64_t m = (std::int64_t{1} << bits) +
                           static_cast<std::int64_t>(random() % (std::uint64_t{1} << (bits - 1)));
    const std::int64_t s = integer_sqrt(m);
    const std::int64_t low = std::max<std::int64_t>(23, m >> 51);
    const auto spread = static_cast<std::uint64_t>(std::max<std::int64_t>(1, s / 4 - low));
    const std::int64_t v = rough_at_or_below(low + static_cast<std::int64_t>(random() % spread));
    const std::int64_t rank_v = compact_rank(v);
    const std::int64_t count = std::min<std::int64_t>(compact_rank(s + 1) - rank_v - 1, 200000);
    if (count <= 0) continue;
    walk_detail::KernelWalk walk{};
    const walk_detail::WalkPlace place =
        walk_detail::place_after(v, walk_detail::rough_index_of(v, rank_v));
    walk.m = m;
    walk.base = place.base;
    walk.index = place.index;
    walk.count = count;
    walk.residues = rough_residues;
    walk.words = rough_rank_words;
    const std::int64_t batches = (count + 7) / 8;
    walk.far_batches = 0;
    const std::int64_t expected = walk_detail::avx512_rank_sum(walk);
    ASSERT_EQ(walk_detail::walk_result(expected, count, rank_v),
              pair_walk_sum_literal(m, v, rough_after(v, static_cast<int>(count))))
        << "m = " << m << ", v = " << v << ", count = " << count;
    for (std::int64_t hint : {std::int64_t{1}, std::int64_t{9}, batches / 3, batches - 1, batches,
                              batches + 100}) {
      walk.far_batches = hint;
      ASSERT_EQ(walk_detail::avx512_rank_sum(walk), expected)
          << "m = " << m << ", v = " << v << ", count = " << count << ", hint " << hint;
    }
  }
}
#endif

// Whole prime counts (libprimecount's values) with each walk.
class FastWalkSlow : public FastWalk {};

// The whole walk of the largest pair bound the 64-bit walks take, from 23:
// its rank sum, near 0.55 m, is the largest any 64-bit walk forms. The
// 128-bit walk gives the reference.
TEST_P(FastWalkSlow, WholeWalkBelowTwoTo63) {
  static const int128 expected = pair_walk_sum_wide(INT64_MAX, 23, integer_sqrt(INT64_MAX));
  EXPECT_EQ(pair_walk_sum_with(GetParam(), INT64_MAX, 23, integer_sqrt(INT64_MAX)), expected);
}

TEST_P(FastWalkSlow, PrimeCountsSameWithEveryWalk) {
  EXPECT_EQ(count_primes(10000000000000, GetParam()), 346065536839);
  EXPECT_EQ(count_primes(71021222453280, GetParam()), 2301459365860);  // 2903^4 - 1
}

// The walk's name as a test name: "neon-recip" becomes "neon_recip".
std::string walk_name(const testing::TestParamInfo<WalkMethod>& info) {
  std::string name = walk_method_name(info.param);
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Walks, FastWalk,
                         testing::Values(WalkMethod::compact, WalkMethod::neon,
                                         WalkMethod::neon_recip, WalkMethod::avx2,
                                         WalkMethod::avx512),
                         walk_name);
INSTANTIATE_TEST_SUITE_P(Walks, FastWalkSlow,
                         testing::Values(WalkMethod::compact, WalkMethod::neon,
                                         WalkMethod::neon_recip, WalkMethod::avx2,
                                         WalkMethod::avx512),
                         walk_name);

}  // namespace
}  // namespace roughpi
