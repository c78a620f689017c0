// How long a count will take, known before it starts (--estimate): the
// count's plan gives its work in units (work_plan.h), and this machine's
// speed per unit, with the walk in use, comes from timing real tasks of the
// plans, of every size: the tasks are grouped by kind and size (powers of
// two of their units), a few of each group are run on one thread, and each
// group's work is priced at its own measured seconds per unit (a short walk
// costs more per b than a long one). Tasks too long for the sample are cut to a
// piece of their walk. The wall time on N threads is the one-thread time
// over N, never less than the longest task, plus the planning, which runs
// on one thread. Cost: the plans, and about two seconds of sampling for all
// the counts asked about together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tuples/work_plan.h"

namespace roughpi {

// One count to estimate: its name as lines show it ("pi(10^20)"), jobs
// and plan, and the seconds its planning took here.
struct EstimateInput {
  std::string name;
  std::vector<TupleJob> jobs;
  WorkPlan plan;
  double plan_seconds = 0;
};

struct Estimate {
  double seconds = 0;  // wall time on the threads asked for
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
  std::int64_t tasks = 0;
};

// Prices the counts' plans at this machine's speed, from one sample of
// their tasks timed for about `sample_seconds` in all.
std::vector<Estimate> estimate_counts(const std::vector<EstimateInput>& counts, std::int32_t threads,
                                      double sample_seconds = 2.0);

// Each task's one-thread seconds, count by count in plan order, priced as
// estimate_counts prices them.
std::vector<std::vector<double>> estimate_task_seconds(const std::vector<EstimateInput>& counts,
                                                       double sample_seconds = 2.0);

// "estimate: pi(10^20) about 4.3 h on 2 threads (seconds=15480 walked_b=...
// pair_steps=... tasks=...)".
std::string estimate_line(const std::string& name, const Estimate& estimate, std::int32_t threads);

}  // namespace roughpi
