// The table of the published pi(10^n) that the benchmark table checks its
// rows against, every entry checked against libprimecount (another method,
// another implementation), and nothing outside 1..18.
#include <gtest/gtest.h>

#include <primecount.h>

#include <cstdint>

#include "primes/known_prime_counts.h"

namespace roughpi {
namespace {

TEST(KnownPrimeCounts, EveryPowerOfTenAgreesWithLibprimecount) {
  std::int64_t x = 1;
  for (int n = 1; n <= 18; ++n) {
    x *= 10;
    EXPECT_EQ(known_prime_count_of_power_of_ten(n), primecount_pi(x)) << "10^" << n;
  }
  EXPECT_EQ(known_prime_count_of_power_of_ten(18), 24739954287740860);
  for (int n : {-1, 0, 19, 100}) EXPECT_EQ(known_prime_count_of_power_of_ten(n), -1) << n;
}

}  // namespace
}  // namespace roughpi
