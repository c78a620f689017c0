// How long a count will take, known before it starts (--estimate). The work
// of a count is a property of the count, not of the machine: its plan's
// tasks are tallied exactly without their walks (task_tally.h), so the walked
// b and pair steps equal those the count makes. Only the pace of each kind of
// work is this machine's: a pair step's closed forms, a level call, a short
// walk (which can stream) and its b, and a b of a longer walk by length and
// by bound (below 2^53, below 2^63, 128-bit). The paces are timed once per
// process on fixed pieces of work (the fastest of a few rounds, so that a
// stall of the machine does not count), the same for every count, so a
// count's estimate does not depend on what else is estimated with it. The
// wall time on N threads is the one-thread time over N, never less than the
// longest task, plus the planning. With a compute device in the team, its
// feeding thread's paces are timed the same way through the device, and the
// wall time is that of the team taking the plan's tasks in order, each member
// the next task when it is free. Cost: the plan, its tally (about one rank
// read per pair step, on the threads given) and about half a second of
// timing per walk (a few seconds more for a device, its kernels built
// first).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "run/plan.h"
#include "walk/walk.h"

namespace roughpi {

// One count to estimate: its name as lines show it ("pi(10^20)"), jobs
// and plan, and the seconds its planning took here.
struct EstimateInput {
  std::string name;
  std::vector<TupleJob> jobs;
  WorkPlan plan;
  double plan_seconds = 0;
  WalkMethod walk = best_walk_method();  // the walk it will count with
  std::int32_t device = -1;  // a compute device of the team (compute_devices()), or -1
};

struct Estimate {
  double seconds = 0;  // wall time on the threads asked for
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
  std::int64_t tasks = 0;
  std::string device;  // "N (name)" of the device priced, or empty
};

// One count priced at this machine's paces, its work tallied on `threads`
// threads; with `units_done`, the units of the tasks tallied so far are
// added there (a display's progress, out of plan.total_units). `threads`
// may be 0 with a device (the device alone). A device that cannot be opened
// or fails: roughpi::error naming it and the problem.
Estimate estimate_count(const EstimateInput& count, std::int32_t threads,
                        std::atomic<std::int64_t>* units_done = nullptr);

// Each task's one-thread seconds, count by count in plan order, priced as
// estimate_count prices them.
std::vector<std::vector<double>> estimate_task_seconds(const std::vector<EstimateInput>& counts,
                                                       std::int32_t threads = 1);

}  // namespace roughpi
