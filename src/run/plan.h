// The plan of a count: its tuple counts D_k(y) cut into tasks that threads
// (or machines) take in any order. A task is one of
//   - a whole tuple count D_k(y) (small counts),
//   - a slice of one factor level: a run of consecutive values of its factor,
//     each with everything below it (a subtree of the enumeration),
//   - a piece of one pair step: its walk over a range of b, the closed forms
//     going with the first piece.
// Every tuple the count visits lies in exactly one task, so the counts of a
// job's tasks add up to D_k(y) exactly, in any order. Work is measured in
// units of one walked b; a pair step and a level call cost a fixed number of
// units more (CostWeights). Planning visits every deep-level value once,
// after a quick sampled estimate that fixes the task size; the same jobs and
// shape give the same plan, and the same fingerprint, on every machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "support/int128.h"
#include "walk/walk.h"

namespace roughpi {

// Whether D_k(y) can be nonzero: k >= 1 and y >= 23^k (the smallest product),
// which fails for every y <= max_count_input once k >= 17 (23^17 > 10^23).
bool rough_tuples_exist(int128 y, std::int32_t k);

// One tuple count D_k(y) of a batch; `root` is the root index i of a prime
// count's term (0 for a count asked for on its own), carried for reports.
struct TupleJob {
  int128 y;
  std::int32_t k;
  std::int32_t root;
};

enum class TaskKind : std::uint8_t { whole_count, level_slice, pair_piece };

struct CountTask {
  int128 bound;             // y (whole count), n (level slice), m (pair piece)
  std::int64_t start;         // the level's start value a, or the pair step's factor v
  std::int64_t weight;        // W as the level or the pair step receives it
  std::int64_t multiplicity;  // R likewise
  std::int64_t first;         // slice: first value tried; piece: b above this rough value
  std::int64_t last;          // slice: last value tried; piece: b up to this
  std::int64_t units;         // estimated work
  std::int32_t job;           // index into the batch's jobs
  std::int32_t factors;       // k (whole count) or j (level slice, 3..13)
  TaskKind kind;
  bool closed_forms;          // piece: adds the pair step's three closed forms
};

// What a pair step and a level call cost beside the walk, in walked b.
// (The measured costs behind them: docs/notes/walk-kernels.md.)
struct CostWeights {
  std::int64_t pair_step;
  std::int64_t level_call;
};

// The weights every plan is cut with, whatever the walk: those of the
// fastest walk, where the pair steps' share is largest. A plan, and so a
// checkpoint's task list and the parts of a count, is then the same for
// every walk and thread count; a slower walk's tasks come out a little
// uneven, which the threads' taking the next free task absorbs.
inline constexpr CostWeights plan_weights{100, 130};

// How fine to cut: tasks of at most
// min(max(min_task_units, total / target_tasks), max(max_task_units, min_task_units))
// units, except a whole tuple count that cannot be cut (D_1). The default
// shape is that of every checkpoint and part; a count that must answer a
// stop request quickly caps its tasks with max_task_units.
struct PlanShape {
  std::int64_t target_tasks = 4096;
  std::int64_t min_task_units = 1 << 16;
  std::int64_t max_task_units = INT64_MAX;
};

struct WorkPlan {
  std::vector<CountTask> tasks;  // largest first
  std::int64_t total_units = 0;  // sum of the tasks' units
  std::int64_t task_limit = 0;   // the task size aimed at
  CostWeights weights{};         // the units the estimates are in
};

// The tasks of all jobs, their work in plan_weights' units. Jobs with
// D_k(y) = 0 (y < 23^k) get none. The same jobs and shape give the same
// plan on every machine with the same floating-point roots and logarithms.
// Planning runs on `threads` threads (the caller's and threads - 1 more);
// the plan is the same for any number.
// With `progress`, the planning's pieces are counted there as they finish
// (total first, then done), for a display that another thread draws; and
// if its `stop` is set while planning runs, planning ends early by throwing
// roughpi::interrupted.
struct PlanProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  const std::atomic<bool>* stop = nullptr;
};
WorkPlan plan_work(const std::vector<TupleJob>& jobs, const PlanShape& shape, std::int32_t threads = 1,
                   PlanProgress* progress = nullptr);

// A 64-bit fingerprint of the jobs and the plan (every field of every task):
// two runs whose fingerprints agree count the same tasks. FNV-1a over the
// fields in a fixed byte order, the same on every machine.
std::uint64_t plan_fingerprint(const std::vector<TupleJob>& jobs, const WorkPlan& plan);

// The plan's tasks split into `parts` parts of near-equal estimated work:
// the part (0..parts-1) of each task. Tasks are dealt largest first, each to
// the part with the least work so far (the lowest such part on a tie), so
// every machine that makes the same plan makes the same split; no part
// exceeds the mean by more than the largest task.
std::vector<std::int32_t> split_plan(const WorkPlan& plan, std::int32_t parts);

// A smaller task of the same kind for timing samples: a pair piece cut to
// its first b, about `max_units` of them, with its units recomputed; false
// (and the task unchanged) for any other task, or one already that small.
bool shrink_task(CountTask& task, std::int64_t max_units);

// A quick estimate of the units of a whole tuple count (sampled, not exact),
// from which the task size is chosen.
std::int64_t estimate_job_units(const TupleJob& job, const CostWeights& weights);

}  // namespace roughpi
