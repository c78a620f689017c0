// pi(x) from tuple counts. With D_k(y) the number of ordered k-tuples of rough
// integers above 1 with product <= y, Linnik's identity restricted to rough
// numbers gives
//   sum_k (-1)^(k+1) D_k(y) / k = sum over rough prime powers p^m <= y of 1/m,
// and Moebius inversion over the roots x^(1/i) turns that into the number of
// rough primes up to x:
//   pi(x) = 8 + sum_{i: 23^i <= x} mu(i)/i * sum_k (-1)^(k+1)/k * D_k(floor(x^(1/i))).
// The sum is formed exactly (every term scaled by lcm(1..13)^2 in 128 bits):
// from x = 10^16 on the counts pass 2^53 and a double sum lands off by one.
// For x <= max_count_input, i and k are at most 16 (23^17 > 10^22), and
// lcm(1..13)^2 = 2^6 3^4 5^2 7^2 11^2 13^2 is a multiple of i k for every
// such k and squarefree i (at most 2 * 16 = 2^5, 3 * 9, 5 * 5, 7 * 7, ...);
// the terms' absolute values add up to less than 2^119.1 (support/int128.h).
// Cost: dominated by D_k(x) for the middle k; at most 11 roots with mu != 0
// and at most 17 tuple counts per root. Nothing is cached between calls.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "support/int128.h"
#include "primes/prime_count_jobs.h"
#include "run/counting_team.h"

namespace roughpi {

// mu(n) for n = 0..66 (entry 0 is 0); only entries 1..16 are read.
extern const std::int32_t mobius[67];

// Exact accumulation of terms mu(i)/i * (-1)^(k+1)/k * D for 1 <= i, k <= 16,
// mu(i) != 0.
struct ExactLinnikSum {
  int128 scaled = 0;  // the sum times linnik_scale
};
inline constexpr std::int64_t linnik_scale = 360360LL * 360360LL;  // lcm(1..13)^2

void add_linnik_term(ExactLinnikSum& sum, std::int32_t i, std::int32_t k, int128 d);

// The sum's value if it is an integer (it must be, for a true prime count);
// false otherwise.
bool linnik_sum_value(const ExactLinnikSum& sum, int128& value);

}  // namespace roughpi
