// The table of the published pi(10^n) that the benchmark table checks its
// rows against, every entry checked against libprimecount (another method,
// another implementation) as far as it is quick, and nothing outside 1..22.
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
  // From 10^21 on the value passes 2^63: the wide entries must keep every digit.
  EXPECT_EQ(to_decimal(known_prime_count_of_power_of_ten(22)), "201467286689315906290");
  for (int n : {-1, 0, 23, 100}) EXPECT_EQ(known_prime_count_of_power_of_ten(n), -1) << n;
}

}  // namespace
}  // namespace roughpi
