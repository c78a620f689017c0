// One task of a plan run with a working record (work_plan.h): a whole tuple
// count, a level slice or a pair piece, each adding its part of its job's
// count; the parts of a job's tasks add up to D_k(y) exactly (every tuple
// lies in exactly one task). With a device in the record, the task's walks
// are summed there and taken back before the task's count is returned.
// Cost: the task's own work.
#include "device/device_walk.h"
#include "tuples/factor_levels.h"
#include "tuples/tuple_count.h"
#include "run/task_run.h"

namespace roughpi {

namespace {

int128 run_task_here(const CountTask& task, TupleCountState& state) {
  switch (task.kind) {
    case TaskKind::whole_count:
      return count_rough_tuples(task.bound, task.factors, state);
    case TaskKind::level_slice:
      state.total = 0;
      count_level_slice_wide(state, task.bound, task.start, task.weight, task.multiplicity,
                             task.factors, task.first, task.last);
      return state.total;
    case TaskKind::pair_piece:
      state.total = 0;
      state.factor = task.start;
      state.multiplicity = task.multiplicity;
      state.weight = task.weight;
      count_last_pair_piece_wide(state, task.bound, task.first, task.last, task.closed_forms);
      return state.total;
  }
  return 0;
}

}  // namespace

int128 run_count_task(const CountTask& task, TupleCountState& state) {
  if (state.device == nullptr) return run_task_here(task, state);
  state.device->discard();  // what a stopped task may have left
  const int128 here = run_task_here(task, state);
  const int128 there = state.device->take_total();
  state.walked_b += state.device->take_walked_b();
  return here + there;
}

}  // namespace roughpi
