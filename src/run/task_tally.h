// The work of a count's task, tallied exactly without its walks: the same
// enumeration of factor levels and pair steps as run_count_task (work_plan.h),
// each pair step reading only the rank R(floor(sqrt(m)) + 1) that fixes the
// length of its walk. The walked b and pair steps come out equal to the
// tallies a counted run adds to its TupleCountState (pair_step.h: every pair
// step counts once, on the piece with the closed forms; a walk counts its
// rough b in (v, floor(sqrt(m))], a piece those in (after, last]). Walks are
// kept by the lane of their bound (below 2^53, where the fast walks stream;
// below 2^63; 128-bit) and by their length, whose cost per b differs.
// Cost: about one rank read and one integer square root per pair step (the
// three-factor level's batch of pair bounds where the walk computes them),
// one integer root per level call: far below the walks' cost.
#pragma once

#include <cstdint>

#include "run/task_run.h"

namespace roughpi {

enum WalkLane : int { narrow_walk = 0, high_walk = 1, wide_walk = 2 };
inline constexpr int walk_lanes = 3;
inline constexpr int walk_classes = 66;

// Class of a walk of w rough b: 0 for none, 1 for one, c for
// 2^(c - 2) < w <= 2^(c - 1). Classes up to 11 hold the walks of at most
// 1024 b, those that can stream (max_stream_walk_count).
inline int walk_class(std::int64_t w) {
  if (w <= 0) return 0;
  return w == 1 ? 1 : 65 - __builtin_clzll(static_cast<unsigned long long>(w - 1));
}
inline constexpr int last_short_class = 11;

struct WorkTally {
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
  std::int64_t level_calls = 0;                     // three-factor and deeper levels entered
  std::int64_t walks[walk_lanes][walk_classes] = {};  // walks (pieces included) by lane and class
  std::int64_t b[walk_lanes][walk_classes] = {};      // their rough b

  void add(const WorkTally& other);
};

// The exact work of one task of a plan.
WorkTally tally_count_task(const CountTask& task);

// The work of `count` consecutive pair steps of a three-factor level with
// bound n < 2^63 from `first` on, as count_last_pairs runs them.
void tally_pair_run(WorkTally& tally, std::int64_t n, std::int64_t first, std::int64_t count);

}  // namespace roughpi
