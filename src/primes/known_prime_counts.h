// The published values of pi(10^n), n = 1..18, against which the benchmark
// table checks its rows: a count that is fast but wrong must not pass for a
// result. (Computed independently by many; the tests check every value
// against libprimecount.) Cost: one table read.
#pragma once

#include <cstdint>

namespace roughpi {

// pi(10^n) for 1 <= n <= 18; -1 for any other n.
std::int64_t known_prime_count_of_power_of_ten(int n);

}  // namespace roughpi
