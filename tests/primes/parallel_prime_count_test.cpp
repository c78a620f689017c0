// pi(x) on 1, 2, 3 and 8 threads: the one-thread count and libprimecount as
// oracles, on random inputs and where roots and level limits change (powers
// of 23, squares, cubes and fourth powers of rough numbers and their
// neighbours). The cases named *Slow* are larger and run only in the
// Release build.
#include <gtest/gtest.h>
#include <primecount.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "primes/prime_count.h"
#include "team_support.h"
#include "run/counting_team.h"

namespace roughpi {
namespace {

class ParallelPrimeCount : public TeamOfThreads {
 protected:
  void expect_pi(std::int64_t x) {
    EXPECT_EQ(count_primes(x, team), count_primes(x)) << "x = " << x << ", " << GetParam() << " threads";
  }
};
using ParallelPrimeCountSlow = ParallelPrimeCount;

std::vector<std::int64_t> perfect_power_neighbours(std::int64_t up_to) {
  std::vector<std::int64_t> xs;
  for (std::int64_t b : {23, 29, 31, 37, 101, 997, 2903}) {
    for (__int128 p = __int128{b} * b; p + 1 <= up_to; p *= b) {
      for (std::int64_t d = -1; d <= 1; ++d) xs.push_back(static_cast<std::int64_t>(p) + d);
    }
  }
  return xs;
}

TEST_P(ParallelPrimeCount, SmallAndPerfectPowerInputs) {
  for (std::int64_t x = 0; x <= 600; x += 7) expect_pi(x);
  for (std::int64_t x : perfect_power_neighbours(10'000'000'000)) expect_pi(x);
}

TEST_P(ParallelPrimeCount, RandomInputsAgreeWithLibprimecount) {
  std::mt19937_64 rng(161803);
  std::uniform_real_distribution<double> exponent(2.0, 10.0);
  for (int t = 0; t < 30; ++t) {
    const auto x = static_cast<std::int64_t>(std::pow(10.0, exponent(rng)));
    EXPECT_EQ(count_primes(x, team), primecount_pi(x)) << "x = " << x;
  }
}

TEST_P(ParallelPrimeCountSlow, LargerInputs) {
  for (std::int64_t x : perfect_power_neighbours(3'000'000'000'000)) {
    if (x > 10'000'000'000) expect_pi(x);
  }
  EXPECT_EQ(count_primes(10'000'000'000'000, team), 346065536839);
  EXPECT_EQ(count_primes(100'000'000'000'000, team), 3204941750802);
  EXPECT_EQ(count_primes(71021222453280, team), 2301459365860);  // 2903^4 - 1
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelPrimeCount, testing::ValuesIn(team_sizes), team_size_name);
INSTANTIATE_TEST_SUITE_P(Threads, ParallelPrimeCountSlow, testing::ValuesIn(team_sizes), team_size_name);

// The tuple counts of pi(x) in the one-thread order: each root ends at its
// first zero, at k = floor(log_23 y) + 1.
TEST(PrimeCountJobs, RootsAndLengthsOfAMillion) {
  const std::vector<TupleJob> jobs = prime_count_jobs(1'000'000);
  const std::vector<TupleJob> expected = {{1000000, 1, 1}, {1000000, 2, 1}, {1000000, 3, 1},
                                          {1000000, 4, 1}, {1000000, 5, 1}, {1000, 1, 2},
                                          {1000, 2, 2},    {1000, 3, 2},    {100, 1, 3},
                                          {100, 2, 3}};
  ASSERT_EQ(jobs.size(), expected.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    EXPECT_EQ(jobs[j].y, expected[j].y) << j;
    EXPECT_EQ(jobs[j].k, expected[j].k) << j;
    EXPECT_EQ(jobs[j].root, expected[j].root) << j;
  }
  EXPECT_TRUE(prime_count_jobs(22).empty());
}

}  // namespace
}  // namespace roughpi
