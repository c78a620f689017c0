// A model of roughpi on machines with more cores than this one: the real
// task list of pi(x) (its plan), each task's cost measured here on one
// thread, and P threads taking the tasks as the team does (the next task,
// largest first, to whichever thread is free), after planning. Prints, per
// x and P, the predicted wall time and efficiency = one-thread time /
// (P * wall time).
//
// Task costs come from the checkpoint of a one-thread count when one is
// given (each task's own measured seconds: --checkpoint FILE X), otherwise
// from the estimate's sample (run/work_estimate.h: each kind and size of
// task at its measured seconds per unit), marked "modelled". Planning is measured here
// on one thread and modelled the same way: its two parallel steps, the
// jobs' quick estimates (each estimate_job_units, timed here on its own) and
// the planning pieces (a job of up to three factors, or one top-level
// subtree of a deeper job: each piece's seconds are the time between its
// count in the plan's PlanProgress and the one before, read by a watching
// thread every 100 microseconds, so pieces shorter than that share their
// time evenly), taken by P threads in order, plus what runs on one thread
// (the rest of the one-thread planning time: listing the pieces, joining,
// sorting).
// Usage: scaling_model [--checkpoint FILE X]... [X...]   (default 1e16..1e20)
// Cost: each x's planning once, watched piece by piece, its quick estimates
// once more, plus two seconds of sampling.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "primes/prime_count.h"
#include "run/task_run.h"
#include "run/work_estimate.h"
#include "wheel/wheel_tables.h"

namespace roughpi {
namespace {

// x as 10^e's "1e16" or plain digits: what this model is given.
bool read_x(const char* text, int128& x) {
  int128 value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > max_count_input) return false;
  }
  if (p == text) return false;
  if (*p == 'e' || *p == 'E') {
    char* end = nullptr;
    const long e = std::strtol(p + 1, &end, 10);
    if (end == p + 1 || *end != '\0' || e < 0 || e > 22) return false;
    for (long i = 0; i < e; ++i) value *= 10;
  } else if (*p != '\0') {
    return false;
  }
  if (value > max_count_input) return false;
  x = value;
  return true;
}

// "10^16" for a power of ten, else the digits.
std::string x_name(int128 x) {
  int e = 0;
  int128 p = 1;
  while (p < x) {
    p *= 10;
    ++e;
  }
  return p == x && e > 0 ? "10^" + std::to_string(e) : to_decimal(x);
}

// Each task's measured seconds from a finished checkpoint that roughpi
// wrote for this plan (its header's plan= fingerprint and tasks=; its lines
// task=I ... seconds=S): false unless every task is there. The lines' seals
// are not checked: this is a model, fed the user's own file.
bool checkpoint_seconds(const std::string& file, std::uint64_t fingerprint, std::vector<double>& seconds) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.rfind("roughpi-checkpoint ", 0) != 0) return false;
  const std::size_t plan_at = line.find(" plan="), tasks_at = line.find(" tasks=");
  if (plan_at == std::string::npos || tasks_at == std::string::npos) return false;
  if (std::strtoull(line.c_str() + plan_at + 6, nullptr, 16) != fingerprint) return false;
  const auto tasks = static_cast<std::size_t>(std::strtoull(line.c_str() + tasks_at + 7, nullptr, 10));
  if (tasks != seconds.size()) return false;
  std::vector<bool> seen(tasks, false);
  std::size_t found = 0;
  while (std::getline(in, line)) {
    unsigned long long task = 0;
    double s = 0;
    const std::size_t at = line.find(" seconds=");
    if (std::sscanf(line.c_str(), "task=%llu ", &task) != 1 || at == std::string::npos || task >= tasks ||
        std::sscanf(line.c_str() + at, " seconds=%lf", &s) != 1) {
      continue;
    }
    if (!seen[task]) ++found;
    seen[task] = true;
    seconds[task] = s;
  }
  return found == tasks;
}

// The team: tasks in plan order, each to the thread that is free first.
double makespan(const std::vector<double>& costs, int threads) {
  std::priority_queue<double, std::vector<double>, std::greater<double>> free_at;
  for (int t = 0; t < threads; ++t) free_at.push(0);
  double end = 0;
  for (const double cost : costs) {
    const double start = free_at.top();
    free_at.pop();
    free_at.push(start + cost);
    end = std::max(end, start + cost);
  }
  return end;
}

// Pieces taken in order by P threads, each the next free.
double pieces_wall(const std::vector<double>& pieces, int threads) { return makespan(pieces, threads); }

// One-thread planning, in seconds: the parallel steps' pieces and the whole.
struct Planning {
  std::vector<double> estimate_pieces;  // the quick estimate of each job
  std::vector<double> plan_pieces;      // each planning piece, in the order planned
  double total = 0;                     // the whole planning
};

// Plans `jobs` on one thread, as the count does, and measures it: the plan
// pieces from its progress (they run in order on one thread, so the n-th
// piece ends when `done` reaches n), then the quick estimates again one by
// one (plan_work runs them before its pieces, with nothing to watch).
WorkPlan watched_plan(const std::vector<TupleJob>& jobs, Planning& planning) {
  using Clock = std::chrono::steady_clock;
  PlanProgress progress;
  std::atomic<bool> planned{false};
  std::vector<Clock::time_point> ends;  // ends[n]: when done was first seen at n + 1
  Clock::time_point pieces_start{};
  std::thread watcher([&] {
    std::int64_t seen = 0;
    bool started = false;
    for (;;) {
      // Read `planned` first: once it is set, the last `done` is visible.
      const bool last = planned.load(std::memory_order_acquire);
      const Clock::time_point now = Clock::now();
      if (!started && progress.total.load(std::memory_order_relaxed) > 0) {
        started = true;
        pieces_start = now;
      }
      const std::int64_t done = progress.done.load(std::memory_order_relaxed);
      for (; seen < done; ++seen) ends.push_back(now);
      if (last) return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const Clock::time_point start = Clock::now();
  WorkPlan plan = plan_work(jobs, PlanShape(), 1, &progress);
  const Clock::time_point end = Clock::now();
  planned.store(true, std::memory_order_release);
  watcher.join();
  planning.total = std::chrono::duration<double>(end - start).count();
  // Pieces that ended within one look share the time since the look before.
  planning.plan_pieces.assign(ends.size(), 0);
  for (std::size_t n = 0; n < ends.size();) {
    const Clock::time_point from = n == 0 ? pieces_start : ends[n - 1];
    std::size_t to = n;
    while (to < ends.size() && ends[to] == ends[n]) ++to;
    const double share =
        std::chrono::duration<double>(ends[n] - from).count() / static_cast<double>(to - n);
    for (; n < to; ++n) planning.plan_pieces[n] = share;
  }
  for (const TupleJob& job : jobs) {
    const Clock::time_point from = Clock::now();
    const std::int64_t units = estimate_job_units(job, plan_weights);
    planning.estimate_pieces.push_back(std::chrono::duration<double>(Clock::now() - from).count());
    if (units < 0) std::abort();  // keeps the estimate from being optimised away
  }
  return plan;
}

struct Model {
  std::string name;
  bool measured = false;
  Planning timing;
  std::vector<double> costs;  // one-thread seconds per task, plan order
};

}  // namespace
}  // namespace roughpi

int main(int argc, char** argv) {
  using namespace roughpi;
  build_counting_tables();
  std::vector<std::pair<int128, std::string>> counts;  // x and its checkpoint ("" for none)
  for (int i = 1; i < argc; ++i) {
    std::string file;
    if (std::strcmp(argv[i], "--checkpoint") == 0) {
      if (i + 2 >= argc) {
        std::fprintf(stderr, "scaling_model: --checkpoint needs a FILE and its X\n");
        return 2;
      }
      file = argv[++i];
      ++i;
    }
    int128 x = 0;
    if (!read_x(argv[i], x)) {
      std::fprintf(stderr, "scaling_model: '%s' is not a number\n", argv[i]);
      return 2;
    }
    counts.push_back({x, file});
  }
  if (counts.empty()) {
    for (int e = 16; e <= 20; ++e) counts.push_back({wide_power_of_ten(e), ""});
  }

  std::vector<Model> models;
  std::vector<EstimateInput> to_sample;
  std::vector<std::size_t> sampled_model;
  for (const auto& [x, file] : counts) {
    Model m;
    m.name = x_name(x);
    const std::vector<TupleJob> jobs = prime_count_jobs(x);
    WorkPlan plan = watched_plan(jobs, m.timing);
    if (!file.empty()) {
      m.costs.assign(plan.tasks.size(), 0);
      if (!checkpoint_seconds(file, plan_fingerprint(jobs, plan), m.costs)) {
        std::fprintf(stderr, "scaling_model: '%s' is no finished checkpoint of pi(%s)\n", file.c_str(),
                     m.name.c_str());
        return 2;
      }
      m.measured = true;
    } else {
      EstimateInput input;
      input.name = m.name;
      input.jobs = jobs;
      input.plan = std::move(plan);
      to_sample.push_back(std::move(input));
      sampled_model.push_back(models.size());
    }
    models.push_back(std::move(m));
  }
  // Modelled costs: each task at its group's measured seconds per unit.
  if (!to_sample.empty()) {
    const std::vector<std::vector<double>> costs = estimate_task_seconds(to_sample);
    for (std::size_t n = 0; n < to_sample.size(); ++n) models[sampled_model[n]].costs = costs[n];
  }

  std::printf("%-10s %-9s %8s %9s %12s", "x", "costs", "tasks", "plan 1T s", "one thread s");
  const int thread_counts[] = {1, 2, 8, 64, 256, 1024};
  for (const int p : thread_counts) std::printf(" %14s", ("P=" + std::to_string(p) + " s (eff)").c_str());
  std::printf("\n");
  for (const Model& m : models) {
    double work = 0;
    for (const double c : m.costs) work += c;
    double in_pieces = 0;
    for (const double t : m.timing.estimate_pieces) in_pieces += t;
    for (const double t : m.timing.plan_pieces) in_pieces += t;
    const double serial = std::max(0.0, m.timing.total - in_pieces);
    const double one_thread = m.timing.total + work;
    std::printf("%-10s %-9s %8zu %9.2f %12.1f", m.name.c_str(), m.measured ? "measured" : "modelled",
                m.costs.size(), m.timing.total, one_thread);
    for (const int p : thread_counts) {
      const double planning =
          serial + pieces_wall(m.timing.estimate_pieces, p) + pieces_wall(m.timing.plan_pieces, p);
      const double wall = planning + makespan(m.costs, p);
      std::printf(" %7.2f (%3.0f%%)", wall, 100 * one_thread / (p * wall));
    }
    std::printf("\n");
  }
  return 0;
}
