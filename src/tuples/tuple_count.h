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

#include "support/wide_integer.h"

namespace roughpi {

// k! for k = 1..20 (entry 0 is 0); 20! is the largest below 2^63.
extern const std::int64_t factorials[21];

// Whether D_k(y) can be nonzero: k >= 1 and y >= 23^k (the smallest product),
// which fails for every y <= max_count_input once k >= 17 (23^17 > 10^23).
bool rough_tuples_exist(wide_int y, std::int32_t k);

// D_k(y) for y <= max_count_input (0 for k < 1), on the calling thread with a
// working record of its own. Returns 0 at once when no tuple exists.
wide_int count_rough_tuples(wide_int y, std::int32_t k);

// The same for an argument of at most 64 bits, with y <= 10^18, where every
// D_k(y) fits 64 bits (a count that does not ends the process with a message).
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_rough_tuples(Narrow y, std::int32_t k) {
  return narrow_count(count_rough_tuples(wide_int{y}, k));
}

struct TupleCountState;
// The same with `state` as the working record: its total is reset, and the
// count's walked b and pair steps are added to its tallies.
wide_int count_rough_tuples(wide_int y, std::int32_t k, TupleCountState& state);

}  // namespace roughpi
