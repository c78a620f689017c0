// pi(x) from tuple counts, by Linnik's identity restricted to rough numbers
// and Moebius inversion over the roots x^(1/i):
//   pi(x) = 8 + sum_{i: 23^i <= x} mu(i)/i * sum_k (-1)^(k+1)/k * D_k(floor(x^(1/i))),
// the sum formed exactly in 128-bit integers (primes/prime_count.h).
// A prime count is a batch of tuple counts (its jobs), however they are
// counted: on a team, resumed from a checkpoint, combined from parts.
// Cost: dominated by D_k(x) for the middle k.
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "support/int128.h"
#include "run/plan.h"
#include "run/counting_team.h"

namespace roughpi {

// The tuple counts pi(x) is made of, in the order the one-thread count makes
// them: for each root index i with mu(i) != 0 and 23^i <= x, D_k(floor(x^(1/i)))
// for k = 1, 2, ... up to and including the first that is 0.
std::vector<TupleJob> prime_count_jobs(int128 x);

// pi(x) from the counts of prime_count_jobs(x), one per job, however they
// were counted (on a team, resumed from a checkpoint, combined from parts).
int128 prime_count_of_jobs(int128 x, const std::vector<TupleJob>& jobs, const std::vector<int128>& counts);

// The same for counts that come from outside (records read back): false if
// they cannot be those of pi(x), their Linnik sum not being an integer.
bool prime_count_of_jobs_read(int128 x, const std::vector<TupleJob>& jobs, const std::vector<int128>& counts,
                              int128& count);

// pi(x) for x <= 10^22 (0 for negative x) on the calling thread alone, without a plan
// (the one-thread count of roughpi-bench), with the walk
// `walk` (by default the best this CPU runs); the tables are built on first
// use. x out of range, or an inexact sum, throws roughpi::error: never a
// wrong count.
int128 count_primes(int128 x);
int128 count_primes(int128 x, WalkMethod walk);

// The same for an argument of at most 64 bits (any such x: pi(x) < x).
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_primes(Narrow x) {
  return narrow_count(count_primes(int128{x}));
}

// pi(x) for 0 <= x <= 10^22, counted by the team's threads (none: on the
// calling thread): the same result for any number of threads and any walk.
// x out of range throws roughpi::error; so does a sum that is not an
// integer (never a wrong count).
int128 count_primes(int128 x, CountingTeam& team, const CountObserver* observer = nullptr,
                      const CountControl& control = CountControl());

// The same for an argument of at most 64 bits (any such x: pi(x) < x).
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_primes(Narrow x, CountingTeam& team, const CountObserver* observer = nullptr,
                          const CountControl& control = CountControl()) {
  return narrow_count(count_primes(int128{x}, team, observer, control));
}

// Throws roughpi::error with the program's one line ("'X' is larger than
// 10^22", "'X' is negative") if x is not a count's input, 0 <= x <= 10^22.
void check_count_input(int128 x);

}  // namespace roughpi
