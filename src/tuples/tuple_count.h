// D_k(y): the number of ordered k-tuples of rough integers above 1 (so each at
// least 23) whose product is at most y. Each non-decreasing tuple is visited
// once and weighted by its number of orderings, k! / (m_1! m_2! ...).
// k = 1 is one range count, k = 2 one pair step, k = 3 the three-factor level,
// k >= 4 the deep levels down to the three-factor level.
#pragma once

#include <cstdint>

namespace roughpi {

// k! for k = 1..20 (entry 0 is 0); 20! is the largest below 2^63.
extern const std::int64_t factorials[21];

// Whether D_k(y) can be nonzero: k >= 1 and y >= 23^k (the smallest product),
// which fails for every y once k >= 14 (23^14 > 2^63).
bool rough_tuples_exist(std::int64_t y, std::int32_t k);

// D_k(y) for y <= 10^18 (0 for k < 1), on the calling thread with a working
// record of its own. Returns 0 at once when no tuple exists.
std::int64_t count_rough_tuples(std::int64_t y, std::int32_t k);

struct TupleCountState;
// The same with `state` as the working record: its total is reset, and the
// count's walked b and pair steps are added to its tallies.
std::int64_t count_rough_tuples(std::int64_t y, std::int32_t k, TupleCountState& state);

}  // namespace roughpi
