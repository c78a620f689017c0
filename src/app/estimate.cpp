// The estimate of a count's time (estimate.h). Sampling runs groups from the
// smallest tasks up, so that the seconds per unit measured so far predict
// how long the next task will take; a task that would overrun its group's
// share of the time is cut (a pair piece) or passed over.
#include "app/estimate.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <random>

#include "app/status_display.h"
#include "tuples/tuple_count.h"

namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

// Tasks of one kind and size cost alike per unit: a group is a kind (a
// whole count, a three-factor slice, a deeper slice, a piece of a walk)
// and a power of two of units.
constexpr int size_groups = 64;
constexpr int group_count = 4 * size_groups;
constexpr std::int64_t tiny_units = 1 << 10;
constexpr int tiny_size = 10;  // groups below this size hold tiny tasks

int group_of(const CountTask& task) {
  int size = 0;
  while (size + 1 < size_groups && (std::int64_t{1} << (size + 1)) <= task.units) ++size;
  const int kind = task.kind == TaskKind::whole_count ? 0
                   : task.kind == TaskKind::pair_piece ? 3
                   : task.factors == 3                 ? 1
                                                       : 2;
  return kind * size_groups + size;
}

struct Group {
  double units = 0;  // of all the counts' tasks
  std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (count, task)
  double sampled_units = 0, sampled_seconds = 0, sampled_b = 0, sampled_steps = 0;
  std::vector<std::pair<double, double>> samples;  // (units, seconds) of each task run
};

// A task stopped by the system (another process, an interrupt) takes far
// longer than its like: the group's pace leaves out samples slower than
// three times its median.
void drop_stalled_samples(Group& g) {
  if (g.samples.size() < 3) return;
  std::vector<double> rates;
  for (const auto& [units, seconds] : g.samples) rates.push_back(seconds / units);
  std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
  const double median = rates[rates.size() / 2];
  g.sampled_seconds = 0;
  double kept_units = 0;
  for (const auto& [units, seconds] : g.samples) {
    if (seconds / units > 3 * median) continue;
    kept_units += units;
    g.sampled_seconds += seconds;
  }
  // The pace over the samples kept, applied to all the units sampled (the
  // walked b and pair steps per unit keep every sample).
  g.sampled_seconds *= g.sampled_units / kept_units;
}

// The groups of all the counts' tasks, each with its sample timed.
std::vector<Group> sampled_groups(const std::vector<EstimateInput>& counts, double sample_seconds) {
  std::vector<Group> groups(group_count);
  double all_units = 0;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    const std::vector<CountTask>& tasks = counts[c].plan.tasks;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
      Group& g = groups[static_cast<std::size_t>(group_of(tasks[t]))];
      g.units += static_cast<double>(tasks[t].units);
      g.tasks.push_back({c, t});
      all_units += static_cast<double>(tasks[t].units);
    }
  }
  int used_groups = 0;
  for (const Group& g : groups) used_groups += g.tasks.empty() ? 0 : 1;

  std::mt19937_64 rng(20261213);
  double seconds_per_unit = 1e-9;  // a first guess, replaced by the first samples
  double spent_all = 0, units_all = 0;
  TupleCountState state{};
  // Warm the tables and caches first, as a running count has them.
  for (std::int32_t k = 2; k <= 6; ++k) (void)count_rough_tuples(wide_int{1'000'000'000'000}, k, state);
  // Smallest tasks first, all kinds of a size together, so that the pace of
  // the larger ones is known before they are run. Tasks under tiny_units
  // are mostly their own overhead and do not set that pace.
  for (int order = 0; order < group_count; ++order) {
    Group& g = groups[static_cast<std::size_t>((order % 4) * size_groups + order / 4)];
    if (g.tasks.empty()) continue;
    // Each group gets a share of the time: half spread evenly, half by its work.
    const double budget = sample_seconds * (0.5 / used_groups + 0.5 * g.units / std::max(all_units, 1.0));
    std::shuffle(g.tasks.begin(), g.tasks.end(), rng);
    double spent = 0;
    for (const auto& [c, t] : g.tasks) {
      if (spent >= budget) break;
      CountTask task = counts[c].plan.tasks[t];
      const double room = std::max(budget - spent, budget / 4);
      if (static_cast<double>(task.units) * seconds_per_unit > room) {
        const auto fit = static_cast<std::int64_t>(room / seconds_per_unit);
        if (fit < 1024 || !shrink_task(task, fit)) continue;
      }
      const std::int64_t b_before = state.walked_b, steps_before = state.pair_steps;
      const Clock::time_point start = Clock::now();
      (void)run_count_task(task, state);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      spent += seconds;
      g.sampled_units += static_cast<double>(task.units);
      g.sampled_seconds += seconds;
      g.samples.push_back({static_cast<double>(std::max<std::int64_t>(task.units, 1)), seconds});
      g.sampled_b += static_cast<double>(state.walked_b - b_before);
      g.sampled_steps += static_cast<double>(state.pair_steps - steps_before);
      if (task.units >= tiny_units) {
        spent_all += seconds;
        units_all += static_cast<double>(task.units);
        seconds_per_unit = spent_all / units_all;
      }
    }
  }
  for (Group& g : groups) drop_stalled_samples(g);
  return groups;
}

// The group whose sample prices tasks of group g.
const Group* pricing_group(const std::vector<Group>& groups, int g) {
  // A group left without a sample (all its tasks too long to cut) is priced
  // as the nearest size that has one, of its own kind first; a tiny task's
  // pace (its overhead) never prices a larger one.
  const int kind = g / size_groups, size = g % size_groups;
  for (int d = 0; d < size_groups; ++d) {
    for (int k = 0; k < 4; ++k) {
      const int other_kind = (kind + k) % 4;
      for (const int s : {size - d, size + d}) {
        if (s < 0 || s >= size_groups || (s < tiny_size && size >= tiny_size)) continue;
        const Group& h = groups[static_cast<std::size_t>(other_kind * size_groups + s)];
        if (h.sampled_units > 0) return &h;
      }
    }
  }
  for (const Group& other : groups) {
    if (other.sampled_units > 0) return &other;
  }
  return nullptr;
}

}  // namespace

std::vector<std::vector<double>> estimate_task_seconds(const std::vector<EstimateInput>& counts,
                                                       double sample_seconds) {
  const std::vector<Group> groups = sampled_groups(counts, sample_seconds);
  std::vector<std::vector<double>> seconds;
  for (const EstimateInput& input : counts) {
    std::vector<double>& task_seconds = seconds.emplace_back();
    for (const CountTask& task : input.plan.tasks) {
      const Group* g = pricing_group(groups, group_of(task));
      task_seconds.push_back(g == nullptr ? 0 : static_cast<double>(task.units) * g->sampled_seconds / g->sampled_units);
    }
  }
  return seconds;
}

std::vector<Estimate> estimate_counts(const std::vector<EstimateInput>& counts, std::int32_t threads,
                                      double sample_seconds) {
  const std::vector<Group> groups = sampled_groups(counts, sample_seconds);

  std::vector<Estimate> estimates;
  for (const EstimateInput& input : counts) {
    Estimate e;
    e.tasks = static_cast<std::int64_t>(input.plan.tasks.size());
    double one_thread = 0, longest = 0, walked_b = 0, pair_steps = 0;
    for (const CountTask& task : input.plan.tasks) {
      const Group* g = pricing_group(groups, group_of(task));
      if (g == nullptr) continue;
      const double units = static_cast<double>(task.units);
      const double seconds = units * g->sampled_seconds / g->sampled_units;
      one_thread += seconds;
      longest = std::max(longest, seconds);
      walked_b += units * g->sampled_b / g->sampled_units;
      pair_steps += units * g->sampled_steps / g->sampled_units;
    }
    e.seconds = input.plan_seconds + std::max(one_thread / std::max(threads, 1), longest);
    e.walked_b = static_cast<std::int64_t>(walked_b);
    e.pair_steps = static_cast<std::int64_t>(pair_steps);
    estimates.push_back(e);
  }
  return estimates;
}

std::string estimate_line(const std::string& name, const Estimate& e, std::int32_t threads) {
  char fields[160];
  std::snprintf(fields, sizeof fields, "seconds=%.0f walked_b=%" PRId64 " pair_steps=%" PRId64 " tasks=%" PRId64,
                e.seconds, e.walked_b, e.pair_steps, e.tasks);
  return "estimate: " + name + " about " + human_duration(e.seconds) + " on " + std::to_string(threads) +
         (threads == 1 ? " thread" : " threads") + " (" + fields + ")";
}

}  // namespace roughpi
