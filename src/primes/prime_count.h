// pi(x) from tuple counts. With D_k(y) the number of ordered k-tuples of rough
// integers above 1 with product <= y, Linnik's identity restricted to rough
// numbers gives
//   sum_k (-1)^(k+1) D_k(y) / k = sum over rough prime powers p^m <= y of 1/m,
// and Moebius inversion over the roots x^(1/i) turns that into the number of
// rough primes up to x:
//   pi(x) = 8 + sum_{i: 23^i <= x} mu(i)/i * sum_k (-1)^(k+1)/k * D_k(floor(x^(1/i))).
// The sum is formed exactly (every term scaled by lcm(1..13)^2 in __int128):
// from x = 10^16 on the counts pass 2^53 and a double sum lands off by one.
// Cost: dominated by D_k(x) for the middle k; at most 9 roots with mu != 0 and
// at most 14 tuple counts per root. Nothing is cached between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "tuples/counting_team.h"

namespace roughpi {

// mu(n) for n = 0..66 (entry 0 is 0); only entries 1..13 are read.
extern const std::int32_t mobius[67];

// Exact accumulation of terms mu(i)/i * (-1)^(k+1)/k * D for 1 <= i, k <= 13.
struct ExactLinnikSum {
  __int128 scaled = 0;  // the sum times linnik_scale
};
inline constexpr std::int64_t linnik_scale = 360360LL * 360360LL;  // lcm(1..13)^2

void add_linnik_term(ExactLinnikSum& sum, std::int32_t i, std::int32_t k, std::int64_t d);

// The sum's value if it is an integer (it must be, for a true prime count);
// false otherwise.
bool linnik_sum_value(const ExactLinnikSum& sum, std::int64_t& value);

// pi(x) for 0 <= x <= 10^18 (0 for negative x), on the calling thread. An
// inexact sum is an internal error: it ends the process with a message,
// never a wrong count.
std::int64_t count_primes(std::int64_t x);

// The tuple counts pi(x) is made of, in the order the one-thread count makes
// them: for each root index i with mu(i) != 0 and 23^i <= x, D_k(floor(x^(1/i)))
// for k = 1, 2, ... up to and including the first that is 0.
std::vector<TupleJob> prime_count_jobs(std::int64_t x);

// pi(x) counted by the team's threads: the same result as count_primes(x)
// for any number of threads.
std::int64_t count_primes(std::int64_t x, CountingTeam& team,
                          const CountObserver* observer = nullptr);

}  // namespace roughpi
