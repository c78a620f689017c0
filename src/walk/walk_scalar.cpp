// The scalar walks, for any x86-64 CPU (see pair_walk.h).
//   literal: count_rough_in_range per b, two reads of the 38.8 MB
//            rough_prefix (cache misses) and one 64-bit division; bound by
//            the misses.
//   compact: one 64-bit division and one rank from the 647 KB compact rank
//            table (stays in L2); bound by the division's latency.
// Costs per b: docs/notes/walk-kernels.md.
#include <cstdint>

#include "walk/pair_walk.h"
#include "walk/walk_common.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

std::int64_t pair_walk_sum_literal(std::int64_t m, std::int64_t v, std::int64_t s) {
  RoughWalk w = rough_walk_start(v);
  rough_walk_step(w);
  std::int64_t sum = 0;
  while (w.value <= s) {
    // b <= s gives b * b <= m, so the range [b, m / b] holds b itself.
    sum += count_rough_in_range(w.value, m / w.value) - 1;
    rough_walk_step(w);
  }
  return sum;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt")))
#endif
std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                   std::int64_t count) {
  using namespace walk_detail;
  if (count <= 0) return 0;
  std::int32_t i = rough_index_of(v, rank_v);
  std::int64_t prev = v, rank_sum = 0;
  const std::int64_t n = walk_small_b(m, INT64_MAX, count, prev, i, rank_sum);
  return walk_result(rank_sum, n, rank_v);
}

std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t s) {
  const std::int64_t rank_v = compact_rank(v);
  return pair_walk_sum_compact(m, v, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0);
}

}  // namespace roughpi
