// D_k(y): the number of ordered k-tuples of rough integers above 1 (so each at
// least 23) whose product is at most y. Each non-decreasing tuple is visited
// once and weighted by its number of orderings, k! / (m_1! m_2! ...).
// k = 1 is one range count, k = 2 one pair step, k = 3 the three-factor level,
// k >= 4 the deep levels down to the three-factor level. From y = 2^63 on the
// top levels and pair steps take 128-bit bounds (factor_levels.h,
// pair_step.h); the count itself is 128-bit for every y.
#pragma once

#include <concepts>
#include <cstdint>

#include "support/int128.h"
#include "run/plan.h"

namespace roughpi {

// k! for k = 1..20 (entry 0 is 0); 20! is the largest below 2^63.
extern const std::int64_t factorials[21];


// D_k(y) for y <= max_count_input (0 for k < 1), on the calling thread with a
// working record of its own and the walk `walk` (by default the best this
// CPU runs); the tables are built on first use. Returns 0 at once when no
// tuple exists.
int128 count_rough_tuples(int128 y, std::int32_t k);
int128 count_rough_tuples(int128 y, std::int32_t k, WalkMethod walk);

// The same for an argument of at most 64 bits, with y <= 10^18, where every
// D_k(y) fits 64 bits (a count that does not throws roughpi::error).
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_rough_tuples(Narrow y, std::int32_t k) {
  return narrow_count(count_rough_tuples(int128{y}, k));
}

struct TupleCountState;
// The same with `state` as the working record: its total is reset, and the
// count's walked b and pair steps are added to its tallies.
int128 count_rough_tuples(int128 y, std::int32_t k, TupleCountState& state);

}  // namespace roughpi
