// Scalar pieces shared by the fast walks' entry points (walk_scalar.cpp,
// walk_dispatch.cpp); never included by a kernel file.
#pragma once

#include <cstdint>

#include "tuples/walk/walk_kernels.h"
#include "wheel/compact_rank.h"
#include "wheel/wheel_tables.h"

namespace roughpi::walk_detail {

// Walks the b from position (prev, i) by integer division while b <= limit and
// at most `count` times; adds R(m/b + 1) to rank_sum and returns how many b it
// took. prev and i advance with it.
inline std::int64_t walk_small_b(std::int64_t m, std::int64_t limit, std::int64_t count,
                                 std::int64_t& prev, std::int32_t& i, std::int64_t& rank_sum) {
  std::int64_t n = 0;
  const std::int32_t* gaps = wheel.rough_gaps;
  for (std::int64_t b = prev + gaps[i]; n < count && b <= limit; b = prev + gaps[i]) {
    rank_sum += compact_rank(m / b + 1);
    ++n;
    prev = b;
    if (++i == phi) i = 0;
  }
  return n;
}

// The sum of (R(m/b + 1) - R(b) - 1) over n walked b, from the sum of the
// first ranks: R(b) = R(v) + 1 + j for the j-th b.
inline std::int64_t walk_result(std::int64_t rank_sum, std::int64_t n, std::int64_t rank_v) {
  return rank_sum - n * (rank_v + 2) - n * (n - 1) / 2;
}

}  // namespace roughpi::walk_detail
