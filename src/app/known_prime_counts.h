// The published values of pi(10^n), n = 1..22, against which the benchmark
// table checks its rows: a count that is fast but wrong must not pass for a
// result. (Computed independently by many; the tests check the values up to
// 10^18 against libprimecount, which takes minutes from 10^19 on.) Cost: one
// table read.
#pragma once

#include "support/int128.h"

namespace roughpi {

// The largest n with a known pi(10^n) here: the counts' input limit.
inline constexpr int known_prime_count_last_exponent = 22;

// pi(10^n) for 1 <= n <= 22; -1 for any other n.
int128 known_prime_count_of_power_of_ten(int n);

}  // namespace roughpi
