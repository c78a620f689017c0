// The factor levels. The start value is tried without a comparison with the
// level limit: the caller has ensured a^j <= n (the entry's early test at the
// top; v <= limit one level up below that). Level limits are exact integer
// roots; a floating-point root tries v with v^j > n just below v^j, and
// misses v at and just above v^3 for large v.
#include "tuples/factor_levels.h"

#include "support/integer_root.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

void count_three_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, PairWalkQueue& queue) {
  count_stopped(state);
  const std::int64_t limit = integer_root(n, 3);
  RoughWalk walk = rough_walk_start(a);
  // R(a), for the number of rough values in (a, limit]: R(limit + 1) - R(a) - 1.
  const std::int64_t rank_a = (a / wheel_modulus_value) * wheel_residue_count_value + walk.index;
  state.factor = a;
  state.bound = n;
  state.weight = w / (r + 1);
  state.multiplicity = r + 1;
  count_last_pair(state, queue);
  rough_walk_step(walk);
  state.weight = w;
  state.multiplicity = 1;
  count_last_pairs(state, n, walk, compact_rank(limit + 1) - rank_a - 1, queue);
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

// Levels with a 128-bit bound. Each tried value v is handed, with the weight
// and multiplicity the level gives it, to the level below (or the pair step)
// with bound n / v, in 64 bits when that fits: so the 128-bit code runs only
// for the few values whose subtree bound passes 2^63 and costs one 128-bit
// division for each of the others.
namespace {

// floor(n / v) for n >= 0 and v >= 1, by unsigned division (no sign fix-up).
int128 quotient(int128 n, std::int64_t v) {
  return static_cast<int128>(static_cast<unsigned __int128>(n) / static_cast<std::uint64_t>(v));
}

// The value v of the level (n, a, W, R, j) below it: j - 1 factors left.
void count_value_below(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                       std::int64_t r, std::int32_t j, std::int64_t v, PairWalkQueue& queue) {
  const std::int64_t wv = v == a ? w / (r + 1) : w;
  const std::int64_t rv = v == a ? r + 1 : 1;
  const int128 child = quotient(n, v);
  if (j == 3) {
    state.factor = v;
    state.weight = wv;
    state.multiplicity = rv;
    count_last_pair_wide(state, child, queue);
  } else if (!fits_int64(child)) {
    if (j == 4) {
      count_three_level_wide(state, child, v, wv, rv, queue);
    } else {
      count_deep_level_wide(state, child, v, wv, rv, j - 1, queue);
    }
  } else if (j == 4) {
    count_three_level(state, static_cast<std::int64_t>(child), v, wv, rv, queue);
  } else {
    count_deep_level(state, static_cast<std::int64_t>(child), v, wv, rv, j - 1, queue);
  }
}

void count_values_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                       std::int64_t r, std::int32_t j, std::int64_t first, std::int64_t last,
                       PairWalkQueue& queue) {
  for (RoughWalk walk = rough_walk_start(first); walk.value <= last; rough_walk_step(walk)) {
    count_stopped(state);
    count_value_below(state, n, a, w, r, j, walk.value, queue);
  }
}

}  // namespace

void count_three_level_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                            std::int64_t r, PairWalkQueue& queue) {
  if (fits_int64(n)) {
    count_three_level(state, static_cast<std::int64_t>(n), a, w, r, queue);
  } else {
    count_values_wide(state, n, a, w, r, 3, a, integer_root_wide(n, 3), queue);
  }
}

void count_deep_level_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                           std::int64_t r, std::int32_t j, PairWalkQueue& queue) {
  if (fits_int64(n)) {
    count_deep_level(state, static_cast<std::int64_t>(n), a, w, r, j, queue);
  } else {
    count_values_wide(state, n, a, w, r, j, a, integer_root_wide(n, j), queue);
  }
}

void count_level_slice_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                            std::int64_t r, std::int32_t j, std::int64_t first,
                            std::int64_t last) {
  if (fits_int64(n)) {
    count_level_slice(state, static_cast<std::int64_t>(n), a, w, r, j, first, last);
    return;
  }
  PairWalkQueue queue;
  count_values_wide(state, n, a, w, r, j, first, last, queue);
  flush_pair_walks(state, queue);
}

void count_level_slice(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, std::int32_t j, std::int64_t first, std::int64_t last) {
  PairWalkQueue queue;
  for (RoughWalk walk = rough_walk_start(first); walk.value <= last; rough_walk_step(walk)) {
    count_stopped(state);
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
