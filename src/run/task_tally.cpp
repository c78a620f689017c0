// The exact work of a task (task_tally.h). Each function mirrors the one of
// factor_levels.cpp, tuple_count.cpp and pair_step.cpp that the count runs
// for the same task, value for value: the 64-bit levels below 2^63, the
// 128-bit ones above, handing a child down in 64 bits as soon as its bound
// fits. A walk's length is R(s + 1) - R(v) - 1 with s = floor(sqrt(m)), as
// the pair step computes it, and R(v) of consecutive rough v runs up by one.
#include "run/task_tally.h"

#include "support/integer_root.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/rough_residues.h"

namespace roughpi {

namespace {

constexpr std::int64_t first_value = first_rough_prime_value;

int lane_of(std::int64_t m) { return m < pair_bounds_limit ? narrow_walk : high_walk; }

void add_walk(WorkTally& t, int lane, std::int64_t w) {
  if (w <= 0) w = 0;
  const int c = walk_class(w);
  ++t.walks[lane][c];
  t.b[lane][c] += w;
  t.walked_b += w;
}

// A whole pair step with bound m and factor v, R(v) = rank_v.
void tally_pair(WorkTally& t, std::int64_t m, std::int64_t rank_v) {
  ++t.pair_steps;
  add_walk(t, lane_of(m), compact_rank(integer_sqrt(m) + 1) - rank_v - 1);
}

void tally_pair_wide(WorkTally& t, int128 m, std::int64_t v) {
  if (fits_int64(m)) {
    tally_pair(t, static_cast<std::int64_t>(m), compact_rank(v));
    return;
  }
  ++t.pair_steps;
  add_walk(t, wide_walk, compact_rank(integer_sqrt_wide(m) + 1) - compact_rank(v) - 1);
}

std::int64_t rank_of(const RoughWalk& w) {
  return (w.value / wheel_modulus_value) * wheel_residue_count_value + w.index;
}

void tally_three(WorkTally& t, std::int64_t n, std::int64_t a) {
  ++t.level_calls;
  const std::int64_t limit = integer_root(n, 3);
  RoughWalk walk = rough_walk_start(a);
  const std::int64_t rank_a = rank_of(walk);
  tally_pair(t, n / a, rank_a);
  rough_walk_step(walk);
  tally_pair_run(t, n, walk.value, compact_rank(limit + 1) - rank_a - 1);
}

void tally_deep(WorkTally& t, std::int64_t n, std::int64_t a, std::int32_t j) {
  ++t.level_calls;
  const std::int64_t limit = integer_root(n, j);
  for (RoughWalk walk = rough_walk_start(a); walk.value <= limit; rough_walk_step(walk)) {
    const std::int64_t v = walk.value;
    if (j == 4) {
      tally_three(t, n / v, v);
    } else {
      tally_deep(t, n / v, v, j - 1);
    }
  }
}

int128 quotient(int128 n, std::int64_t v) {
  return static_cast<int128>(static_cast<unsigned __int128>(n) / static_cast<std::uint64_t>(v));
}

// The value v of a level with bound n and j factors left, everything below it.
void tally_value_below(WorkTally& t, int128 n, std::int32_t j, std::int64_t v);

// A level with j >= 3 factors left and any bound.
void tally_level_wide(WorkTally& t, int128 n, std::int64_t a, std::int32_t j) {
  if (fits_int64(n)) {
    const auto narrow = static_cast<std::int64_t>(n);
    if (j == 3) {
      tally_three(t, narrow, a);
    } else {
      tally_deep(t, narrow, a, j);
    }
    return;
  }
  ++t.level_calls;
  const std::int64_t limit = integer_root_wide(n, j);
  for (RoughWalk walk = rough_walk_start(a); walk.value <= limit; rough_walk_step(walk)) {
    tally_value_below(t, n, j, walk.value);
  }
}

void tally_value_below(WorkTally& t, int128 n, std::int32_t j, std::int64_t v) {
  const int128 child = quotient(n, v);
  if (j == 3) {
    tally_pair_wide(t, child, v);
  } else {
    tally_level_wide(t, child, v, j - 1);
  }
}

}  // namespace

void WorkTally::add(const WorkTally& other) {
  walked_b += other.walked_b;
  pair_steps += other.pair_steps;
  level_calls += other.level_calls;
  for (int lane = 0; lane < walk_lanes; ++lane) {
    for (int c = 0; c < walk_classes; ++c) {
      walks[lane][c] += other.walks[lane][c];
      b[lane][c] += other.b[lane][c];
    }
  }
}

void tally_pair_run(WorkTally& t, std::int64_t n, std::int64_t first, std::int64_t count) {
  if (count <= 0) return;
  RoughWalk walk = rough_walk_start(first);
  std::int64_t rank_v = rank_of(walk);
  const WalkKernels& kernels = default_walk_kernels();
  if (kernels.pair_bounds == nullptr || n >= pair_bounds_limit) {
    for (; count > 0; --count, ++rank_v, rough_walk_step(walk)) tally_pair(t, n / walk.value, rank_v);
    return;
  }
  // The ranks of the roots in vectors, as the level's batch reads them.
  PairBounds bounds;
  std::int64_t base = walk.value - rough_residues[walk.index];
  std::int32_t index = walk.index;
  t.pair_steps += count;
  while (count > 0) {
    const std::int64_t chunk = count < max_pair_bounds ? count : max_pair_bounds;
    compute_pair_bounds(kernels, n, base, index, chunk, bounds);
    for (std::int64_t l = 0; l < chunk; ++l, ++rank_v) {
      if (++index == wheel_residue_count_value) {
        index = 0;
        base += wheel_modulus_value;
      }
      add_walk(t, narrow_walk, bounds.rank_above_root[l] - rank_v - 1);
    }
    count -= chunk;
  }
}

WorkTally tally_count_task(const CountTask& task) {
  WorkTally t;
  switch (task.kind) {
    case TaskKind::whole_count:
      if (!rough_tuples_exist(task.bound, task.factors) || task.factors == 1) break;
      if (task.factors == 2) {
        tally_pair_wide(t, task.bound, first_value);
      } else {
        tally_level_wide(t, task.bound, first_value, task.factors);
      }
      break;
    case TaskKind::level_slice:
      for (RoughWalk walk = rough_walk_start(task.first); walk.value <= task.last; rough_walk_step(walk)) {
        tally_value_below(t, task.bound, task.factors, walk.value);
      }
      break;
    case TaskKind::pair_piece: {
      if (task.closed_forms) ++t.pair_steps;
      if (task.last <= task.first) break;
      const std::int64_t w = compact_rank(task.last + 1) - compact_rank(task.first) - 1;
      if (w <= 0) break;
      add_walk(t, fits_int64(task.bound) ? lane_of(static_cast<std::int64_t>(task.bound)) : wide_walk, w);
      break;
    }
  }
  return t;
}

}  // namespace roughpi
