// The factor levels. The start value is tried without a comparison with the
// level limit: the caller has ensured a^j <= n (the entry's early test at the
// top; v <= limit one level up below that). Level limits are exact integer
// roots; a floating-point root tries v with v^j > n just below v^j, and
// misses v at and just above v^3 for large v.
#include "tuples/factor_levels.h"

#include "tuples/integer_root.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

void count_three_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, PairWalkQueue& queue) {
  const std::int64_t limit = integer_root(n, 3);
  RoughWalk walk = rough_walk_start(a);
  state.factor = a;
  state.bound = n;
  state.weight = w / (r + 1);
  state.multiplicity = r + 1;
  count_last_pair(state, queue);
  rough_walk_step(walk);
  state.factor = walk.value;
  state.weight = w;
  state.multiplicity = 1;
  while (walk.value <= limit) {
    count_last_pair(state, queue);
    rough_walk_step(walk);
    state.factor = walk.value;
  }
}

void count_deep_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                      std::int64_t r, std::int32_t j, PairWalkQueue& queue) {
  const std::int64_t limit = integer_root(n, j);
  RoughWalk walk = rough_walk_start(a);
  if (j == 4) {
    count_three_level(state, n / a, a, w / (r + 1), r + 1, queue);
  } else {
    count_deep_level(state, n / a, a, w / (r + 1), r + 1, j - 1, queue);
  }
  rough_walk_step(walk);
  while (walk.value <= limit) {
    const std::int64_t v = walk.value;
    if (j == 4) {
      count_three_level(state, n / v, v, w, 1, queue);
    } else {
      count_deep_level(state, n / v, v, w, 1, j - 1, queue);
    }
    rough_walk_step(walk);
  }
}

void count_three_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r) {
  PairWalkQueue queue;
  count_three_level(state, n, a, w, r, queue);
  flush_pair_walks(state, queue);
}

void count_deep_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                      std::int64_t r, std::int32_t j) {
  PairWalkQueue queue;
  count_deep_level(state, n, a, w, r, j, queue);
  flush_pair_walks(state, queue);
}

void count_level_slice(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, std::int32_t j, std::int64_t first, std::int64_t last) {
  PairWalkQueue queue;
  for (RoughWalk walk = rough_walk_start(first); walk.value <= last; rough_walk_step(walk)) {
    const std::int64_t v = walk.value;
    const std::int64_t wv = v == a ? w / (r + 1) : w;
    const std::int64_t rv = v == a ? r + 1 : 1;
    if (j == 3) {
      state.bound = n;
      state.factor = v;
      state.weight = wv;
      state.multiplicity = rv;
      count_last_pair(state, queue);
    } else if (j == 4) {
      count_three_level(state, n / v, v, wv, rv, queue);
    } else {
      count_deep_level(state, n / v, v, wv, rv, j - 1, queue);
    }
  }
  flush_pair_walks(state, queue);
}

}  // namespace roughpi
