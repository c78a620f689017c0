// What a plan is known by and cut into (work_plan.h): its fingerprint, an
// FNV-1a hash over every field of every task in a fixed byte order, the
// same on every machine; its split into parts of near-equal work, dealt
// largest first to the lightest part, which bounds any part's excess over
// the mean by the largest task; and the shrinking of a pair piece to a
// sample of its b for timing. Cost: linear in the tasks (the split: times
// the parts).
#include <algorithm>

#include "run/task_run.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

namespace {

struct Fnv1a {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  void add(unsigned __int128 value, int bytes) {
    for (int n = 0; n < bytes; ++n) {
      hash ^= static_cast<std::uint8_t>(value >> (8 * n));
      hash *= 0x100000001b3ULL;
    }
  }
  void add(int128 value) { add(static_cast<unsigned __int128>(value), 16); }
  void add(std::int64_t value) { add(static_cast<unsigned __int128>(static_cast<std::uint64_t>(value)), 8); }
};

}  // namespace

std::uint64_t plan_fingerprint(const std::vector<TupleJob>& jobs, const WorkPlan& plan) {
  Fnv1a f;
  f.add(static_cast<std::int64_t>(jobs.size()));
  for (const TupleJob& job : jobs) {
    f.add(job.y);
    f.add(std::int64_t{job.k});
    f.add(std::int64_t{job.root});
  }
  f.add(static_cast<std::int64_t>(plan.tasks.size()));
  for (const CountTask& t : plan.tasks) {
    f.add(t.bound);
    for (const std::int64_t v : {t.start, t.weight, t.multiplicity, t.first, t.last, t.units}) f.add(v);
    f.add(std::int64_t{t.job});
    f.add(std::int64_t{t.factors});
    f.add(static_cast<std::int64_t>(t.kind));
    f.add(std::int64_t{t.closed_forms});
  }
  return f.hash;
}

std::vector<std::int32_t> split_plan(const WorkPlan& plan, std::int32_t parts) {
  std::vector<std::int32_t> part_of(plan.tasks.size(), 0);
  std::vector<std::int64_t> load(static_cast<std::size_t>(std::max(parts, 1)), 0);
  // The plan is sorted largest first; dealing in that order bounds the excess.
  for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
    const auto lightest = std::min_element(load.begin(), load.end());
    *lightest += plan.tasks[i].units;
    part_of[i] = static_cast<std::int32_t>(lightest - load.begin());
  }
  return part_of;
}

bool shrink_task(CountTask& task, std::int64_t max_units) {
  if (task.kind != TaskKind::pair_piece || task.units <= max_units || task.last <= task.first) return false;
  const std::int64_t extra = task.closed_forms ? plan_weights.pair_step : 0;
  const std::int64_t b = std::max<std::int64_t>(1, max_units - extra);
  const std::int64_t start_rank = compact_rank(task.first + 1);
  // About the b-th rough number above `first` (rough numbers are spread
  // evenly); the units then come from the ranks, exactly.
  std::int64_t last = largest_rough_at_most(task.first + static_cast<std::int64_t>(
                                                static_cast<__int128>(task.last - task.first) * b /
                                                std::max<std::int64_t>(1, task.units - extra)));
  if (last <= task.first || last >= task.last) return false;
  task.last = last;
  task.units = compact_rank(last + 1) - start_rank + extra;
  return true;
}

}  // namespace roughpi
