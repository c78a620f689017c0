// Planning: the enumeration of the factor levels, run without the pair-step
// walks, gives each level its estimated cost; whatever is larger than the
// task size is cut along the tree (deep levels by their values, three-factor
// levels by ranges of values, pair steps by ranges of b), and runs of small
// neighbours are gathered into one slice. Cuts fall on rough numbers, so each
// piece is a valid start for the walk or the level loop. The planning
// functions take the bound's type as a parameter: the 64-bit one for every
// bound below 2^63, the 128-bit one above (with_bound picks it per subtree).
#include "run/task_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "tuples/factor_levels.h"
#include "support/integer_root.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

namespace {

constexpr std::int64_t first_value = first_rough_prime_value;

std::int64_t root_of(std::int64_t n, int j) { return integer_root(n, j); }
std::int64_t root_of(int128 n, int j) { return integer_root_wide(n, j); }

// Calls f with the bound n, in 64 bits when it fits.
template <class F>
auto with_bound(std::int64_t n, F&& f) {
  return f(n);
}
template <class F>
auto with_bound(int128 n, F&& f) {
  return fits_int64(n) ? f(static_cast<std::int64_t>(n)) : f(n);
}

std::int64_t next_rough(std::int64_t v) {
  RoughWalk walk = rough_walk_start(v);
  rough_walk_step(walk);
  return walk.value;
}

// Number of rough b with v < b <= floor(sqrt(m)): the pair step's walk.
template <class Bound>
std::int64_t walk_length(Bound m, std::int64_t v) {
  const std::int64_t b = compact_rank(root_of(m, 2) + 1) - compact_rank(v) - 1;
  return b > 0 ? b : 0;
}

template <class Bound>
std::int64_t pair_units(const CostWeights& c, Bound m, std::int64_t v) {
  return walk_length(m, v) + c.pair_step;
}

// Pair steps of the three-factor level with bound n for its rough values
// lo..hi. Their walks add up to sum R(floor(sqrt(n/v)) + 1) - R(v) - 1; the
// second and third terms are exact (consecutive rough v have consecutive
// ranks), the first is density * sqrt(n) * sum v^(-1/2) with the v spread
// evenly over [lo, hi + 1). Few values are summed exactly.
template <class Bound>
std::int64_t three_level_values_units(const CostWeights& c, Bound n, std::int64_t lo,
                                      std::int64_t hi) {
  const std::int64_t rank_lo = compact_rank(lo);
  const std::int64_t values = compact_rank(hi + 1) - rank_lo;
  if (values <= 0) return 0;
  if (values <= 4) {
    std::int64_t units = 0;
    for (RoughWalk w = rough_walk_start(lo); w.value <= hi; rough_walk_step(w)) {
      units += pair_units(c, n / w.value, w.value);
    }
    return units;
  }
  const double root_top = std::sqrt(static_cast<double>(n) / static_cast<double>(lo));
  const double density = static_cast<double>(compact_rank(static_cast<std::int64_t>(root_top) + 1)) /
                         root_top;
  const double lo_d = static_cast<double>(lo);
  const double end = static_cast<double>(hi) + 1.0;
  const double mean_inverse_root = 2.0 * (std::sqrt(end) - std::sqrt(lo_d)) / (end - lo_d);
  const double top_ranks = density * std::sqrt(static_cast<double>(n)) *
                           static_cast<double>(values) * mean_inverse_root;
  const double own_ranks = static_cast<double>(values) * static_cast<double>(rank_lo) +
                           static_cast<double>(values) * static_cast<double>(values - 1) / 2.0;
  const double walked = top_ranks - own_ranks - static_cast<double>(values);
  return (walked > 0 ? static_cast<std::int64_t>(walked) : 0) + values * c.pair_step;
}

template <class Bound>
std::int64_t three_level_units(const CostWeights& c, Bound n, std::int64_t a) {
  return c.level_call + three_level_values_units(c, n, a, root_of(n, 3));
}

// A quick estimate of the level (n, a) with j >= 3 factors left, enough to
// choose the task size: of a deep level with many values only a few are
// visited, each standing for the values of a stretch around it (their number
// exact from ranks; the stretches grow geometrically, as a value's subtree
// shrinks about like a power of it). It only chooses the task size, so an
// error changes how finely the work is cut, never a count or the plan's
// own units, which the full enumeration gives exactly.
template <class Bound>
std::int64_t sampled_level_units(const CostWeights& c, Bound n, std::int64_t a, std::int32_t j) {
  if (j == 3) return three_level_units(c, n, a);
  constexpr std::int64_t stretches = 8;
  const std::int64_t limit = root_of(n, j);
  auto below = [&](std::int64_t v) {
    return with_bound(n / v, [&](auto bound) { return sampled_level_units(c, bound, v, j - 1); });
  };
  const std::int64_t rank_a = compact_rank(a);
  std::int64_t units = c.level_call;
  if (compact_rank(limit + 1) - rank_a <= stretches) {
    for (RoughWalk w = rough_walk_start(a); w.value <= limit; rough_walk_step(w)) {
      units += below(w.value);
    }
    return units;
  }
  const double ratio = std::pow(static_cast<double>(limit + 1) / static_cast<double>(a),
                                1.0 / static_cast<double>(stretches));
  std::int64_t low = a, rank_low = rank_a;
  for (std::int64_t i = 1; i <= stretches; ++i) {
    const std::int64_t high =
        i == stretches ? limit + 1
                       : std::max(low, static_cast<std::int64_t>(static_cast<double>(a) *
                                                                 std::pow(ratio, static_cast<double>(i))));
    const std::int64_t rank_high = compact_rank(high);
    if (rank_high > rank_low) {  // values in [low, high): sample the middle one
      const std::int64_t v = std::max(a, largest_rough_at_most((low + high) / 2));
      units += (rank_high - rank_low) * below(v);
    }
    low = high;
    rank_low = rank_high;
  }
  return units;
}

struct Planner {
  std::vector<CountTask>& tasks;
  std::int64_t limit;
  std::int32_t job;
  CostWeights weights;
  const std::atomic<bool>* stop = nullptr;  // looked at once per deep-level value
};

void plan_stopped(const Planner& p) {
  if (p.stop != nullptr && p.stop->load(std::memory_order_relaxed)) throw CountStopped{};
}

void emit(Planner& p, const CountTask& task) { p.tasks.push_back(task); }

void emit_whole(Planner& p, const TupleJob& job, std::int64_t units) {
  emit(p, {job.y, first_value, 0, 0, 0, 0, units, p.job, job.k, TaskKind::whole_count, false});
}

void emit_slice(Planner& p, int128 n, std::int64_t a, std::int64_t w, std::int64_t r,
                std::int32_t j, std::int64_t first, std::int64_t last, std::int64_t units) {
  emit(p, {n, a, w, r, first, last, units, p.job, j, TaskKind::level_slice, false});
}

// The pair step (m, v, W, R) as one task, or cut into ranges of b of about
// equal length (rough numbers are spread evenly, and every b costs about the
// same), each ending at a rough number.
template <class Bound>
void plan_pair(Planner& p, Bound m, std::int64_t v, std::int64_t w, std::int64_t r,
               std::int64_t units) {
  const std::int64_t s = root_of(m, 2);
  const std::int64_t parts = std::max<std::int64_t>(1, (units + p.limit - 1) / p.limit);
  std::int64_t after = v;
  for (std::int64_t i = 1; i <= parts; ++i) {
    const std::int64_t last =
        i == parts ? s : largest_rough_at_most(v + static_cast<std::int64_t>(
                                                      static_cast<__int128>(s - v) * i / parts));
    if (last <= after) continue;
    const std::int64_t piece_units = compact_rank(last + 1) - compact_rank(after + 1) +
                                     (after == v ? p.weights.pair_step : 0);
    emit(p, {m, v, w, r, after, last, piece_units, p.job, 2, TaskKind::pair_piece, after == v});
    after = last;
  }
  if (after == v) {  // empty walk: the closed forms alone
    emit(p, {m, v, w, r, v, v, p.weights.pair_step, p.job, 2, TaskKind::pair_piece, true});
  }
}

// The three-factor level's values lo..hi, each below the task size, cut into
// slices by halving the range of values.
template <class Bound>
std::int64_t plan_three_values(Planner& p, Bound n, std::int64_t a, std::int64_t w,
                               std::int64_t r, std::int64_t lo, std::int64_t hi) {
  const std::int64_t units = three_level_values_units(p.weights, n, lo, hi);
  if (units > p.limit) {
    const std::int64_t mid = std::max(lo, largest_rough_at_most(lo + (hi - lo) / 2));
    const std::int64_t next = next_rough(mid);
    if (next <= hi) {
      return plan_three_values(p, n, a, w, r, lo, mid) + plan_three_values(p, n, a, w, r, next, hi);
    }
  }
  emit_slice(p, n, a, w, r, 3, lo, hi, units);
  return units;
}

// A three-factor level larger than the task size: its first values (the
// largest pair steps) one by one, cut further where they are large, then the
// rest in slices.
template <class Bound>
std::int64_t plan_three(Planner& p, Bound n, std::int64_t a, std::int64_t w, std::int64_t r) {
  const std::int64_t limit = root_of(n, 3);
  std::int64_t units = p.weights.level_call;
  RoughWalk walk = rough_walk_start(a);
  for (; walk.value <= limit; rough_walk_step(walk)) {
    const std::int64_t v = walk.value;
    const std::int64_t pair = pair_units(p.weights, n / v, v);
    if (pair * 4 <= p.limit) break;  // pair steps only shrink as v grows
    plan_pair(p, n / v, v, v == a ? w / (r + 1) : w, v == a ? r + 1 : 1, pair);
    units += pair;
  }
  if (walk.value <= limit) units += plan_three_values(p, n, a, w, r, walk.value, limit);
  return units;
}

// A level with j >= 4 factors left: each value's subtree is planned (which
// yields its cost); large ones keep their own tasks, runs of small ones
// become slices. Returns the level's units.
template <class Bound>
std::int64_t plan_deep(Planner& p, Bound n, std::int64_t a, std::int64_t w, std::int64_t r,
                       std::int32_t j) {
  const std::int64_t limit = root_of(n, j);
  std::int64_t units = p.weights.level_call;
  std::int64_t group_first = 0, group_last = 0, group_units = 0;
  auto flush = [&] {
    if (group_first != 0) emit_slice(p, n, a, w, r, j, group_first, group_last, group_units);
    group_first = 0;
    group_units = 0;
  };
  for (RoughWalk walk = rough_walk_start(a); walk.value <= limit; rough_walk_step(walk)) {
    plan_stopped(p);
    const std::int64_t v = walk.value;
    const std::int64_t wv = v == a ? w / (r + 1) : w;
    const std::int64_t rv = v == a ? r + 1 : 1;
    const std::size_t mark = p.tasks.size();
    const std::int64_t child = with_bound(n / v, [&](auto bound) {
      if (j > 4) return plan_deep(p, bound, v, wv, rv, j - 1);
      const std::int64_t units = three_level_units(p.weights, bound, v);
      return units > p.limit ? plan_three(p, bound, v, wv, rv) : units;
    });
    units += child;
    if (child > p.limit) {
      flush();  // keeps the child's own tasks
      continue;
    }
    p.tasks.resize(mark);
    if (group_first != 0 && group_units + child > p.limit) flush();
    if (group_first == 0) group_first = v;
    group_last = v;
    group_units += child;
  }
  flush();
  return units;
}

// One child of a deep level (a value v and everything below it), planned
// apart: its tasks and units, as plan_deep would make them in place.
struct ChildPlan {
  std::vector<CountTask> tasks;
  std::int64_t units = 0;
};

template <class Bound>
ChildPlan plan_child(const Planner& parent, Bound n, std::int64_t a, std::int64_t w, std::int64_t r,
                     std::int32_t j, std::int64_t v) {
  ChildPlan child;
  Planner p{child.tasks, parent.limit, parent.job, parent.weights, parent.stop};
  const std::int64_t wv = v == a ? w / (r + 1) : w;
  const std::int64_t rv = v == a ? r + 1 : 1;
  child.units = with_bound(n / v, [&](auto bound) {
    if (j > 4) return plan_deep(p, bound, v, wv, rv, j - 1);
    const std::int64_t units = three_level_units(p.weights, bound, v);
    return units > p.limit ? plan_three(p, bound, v, wv, rv) : units;
  });
  return child;
}

// Joins the children of a deep level (n, a) in order, exactly as plan_deep
// does: large ones keep their tasks, runs of small ones become slices.
// Returns the level's units.
std::int64_t join_children(Planner& p, int128 n, std::int64_t a, std::int64_t w, std::int64_t r,
                           std::int32_t j, const std::vector<std::int64_t>& values,
                           const std::vector<ChildPlan>& children) {
  std::int64_t units = p.weights.level_call;
  std::int64_t group_first = 0, group_last = 0, group_units = 0;
  auto flush = [&] {
    if (group_first != 0) emit_slice(p, n, a, w, r, j, group_first, group_last, group_units);
    group_first = 0;
    group_units = 0;
  };
  for (std::size_t c = 0; c < values.size(); ++c) {
    const std::int64_t child = children[c].units;
    units += child;
    if (child > p.limit) {
      flush();
      p.tasks.insert(p.tasks.end(), children[c].tasks.begin(), children[c].tasks.end());
      continue;
    }
    if (group_first != 0 && group_units + child > p.limit) flush();
    if (group_first == 0) group_first = values[c];
    group_last = values[c];
    group_units += child;
  }
  flush();
  return units;
}

template <class Bound>
void plan_job(Planner& p, const TupleJob& job, Bound y) {
  const std::size_t mark = p.tasks.size();
  std::int64_t units = 0;
  if (job.k == 1) {
    units = 1;
  } else if (job.k == 2) {
    units = pair_units(p.weights, y, first_value);
    if (units > p.limit) {
      plan_pair(p, y, first_value, 2, 0, units);
      return;
    }
  } else if (job.k == 3) {
    units = three_level_units(p.weights, y, first_value);
    if (units > p.limit) units = plan_three(p, y, first_value, 6, 0);
  } else {
    units = plan_deep(p, y, first_value, factorials[job.k], 0, job.k);
  }
  if (units <= p.limit) {
    p.tasks.resize(mark);
    emit_whole(p, job, units);
  }
}

// Runs f(0) .. f(count - 1) on `threads` threads (the caller's and
// threads - 1 more), each taking the next index when it is free. The first
// exception thrown by any f (a refused allocation, a stop) ends the taking
// and is thrown again here once every thread has ended.
template <class F>
void run_in_parallel(std::size_t count, std::int32_t threads, F&& f) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t n; (n = next.fetch_add(1, std::memory_order_relaxed)) < count;) f(n);
    } catch (...) {
      next.store(count, std::memory_order_relaxed);
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (failure == nullptr) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (std::int32_t t = 1; t < threads && static_cast<std::size_t>(t) < count; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the same plan, later
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure != nullptr) std::rethrow_exception(failure);
}

}  // namespace

std::int64_t estimate_job_units(const TupleJob& job, const CostWeights& weights) {
  if (!rough_tuples_exist(job.y, job.k)) return 0;
  if (job.k == 1) return 1;
  return with_bound(job.y, [&](auto y) {
    if (job.k == 2) return pair_units(weights, y, first_value);
    return sampled_level_units(weights, y, first_value, job.k);
  });
}

WorkPlan plan_work(const std::vector<TupleJob>& jobs, const PlanShape& shape, std::int32_t threads,
                   PlanProgress* progress) {
  prepare_counting_tables();
  const std::atomic<bool>* stop = progress != nullptr ? progress->stop : nullptr;
  WorkPlan plan;
  plan.weights = plan_weights;
  // The quick estimates that fix the task size, one job per thread at a time.
  std::vector<std::int64_t> job_estimates(jobs.size(), 0);
  run_in_parallel(jobs.size(), threads, [&](std::size_t i) {
    job_estimates[i] = estimate_job_units(jobs[i], plan.weights);
  });
  std::int64_t estimate = 0;
  for (const std::int64_t units : job_estimates) estimate += units;
  plan.task_limit = std::max(shape.min_task_units, estimate / std::max<std::int64_t>(1, shape.target_tasks));
  plan.task_limit = std::min(plan.task_limit, std::max(shape.max_task_units, shape.min_task_units));

  // The pieces of planning that threads take in any order: a job of up to
  // three factors whole, or one value of the top level of a deeper job (its
  // subtree). Joined afterwards in order, they make the plan one thread
  // makes, whatever the number of threads.
  struct Piece {
    std::size_t job;
    std::int64_t value;  // 0: the whole job
  };
  std::vector<Piece> pieces;
  std::vector<std::vector<std::int64_t>> top_values(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!rough_tuples_exist(jobs[i].y, jobs[i].k)) continue;
    if (jobs[i].k < 4) {
      pieces.push_back({i, 0});
      continue;
    }
    const std::int64_t limit = with_bound(jobs[i].y, [&](auto y) { return root_of(y, jobs[i].k); });
    for (RoughWalk walk = rough_walk_start(first_value); walk.value <= limit; rough_walk_step(walk)) {
      top_values[i].push_back(walk.value);
      pieces.push_back({i, walk.value});
    }
  }
  std::vector<ChildPlan> planned(pieces.size());
  const auto plan_piece = [&](std::size_t n) {
    const TupleJob& job = jobs[pieces[n].job];
    Planner p{planned[n].tasks, plan.task_limit, static_cast<std::int32_t>(pieces[n].job), plan.weights, stop};
    if (pieces[n].value == 0) {
      with_bound(job.y, [&](auto y) { plan_job(p, job, y); });
    } else {
      planned[n] = with_bound(job.y, [&](auto y) {
        return plan_child(p, y, first_value, factorials[job.k], 0, job.k, pieces[n].value);
      });
    }
  };
  if (progress != nullptr) progress->total = static_cast<std::int64_t>(pieces.size());
  run_in_parallel(pieces.size(), threads, [&](std::size_t n) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw CountStopped{};
    plan_piece(n);
    if (progress != nullptr) progress->done.fetch_add(1, std::memory_order_relaxed);
  });

  Planner planner{plan.tasks, plan.task_limit, 0, plan.weights};
  std::size_t n = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (n == pieces.size() || pieces[n].job != i) continue;
    planner.job = static_cast<std::int32_t>(i);
    if (pieces[n].value == 0) {
      plan.tasks.insert(plan.tasks.end(), planned[n].tasks.begin(), planned[n].tasks.end());
      ++n;
      continue;
    }
    const std::size_t first = n, mark = plan.tasks.size();
    n += top_values[i].size();
    const std::vector<ChildPlan> children(planned.begin() + static_cast<std::ptrdiff_t>(first),
                                          planned.begin() + static_cast<std::ptrdiff_t>(n));
    const std::int64_t units =
        join_children(planner, jobs[i].y, first_value, factorials[jobs[i].k], 0, jobs[i].k, top_values[i], children);
    if (units <= planner.limit) {  // as plan_job: a small job is one task
      plan.tasks.resize(mark);
      emit_whole(planner, jobs[i], units);
    }
  }
  // Largest first: the long tasks start early, the short ones fill the end.
  std::stable_sort(plan.tasks.begin(), plan.tasks.end(),
                   [](const CountTask& x, const CountTask& y) { return x.units > y.units; });
  for (const CountTask& task : plan.tasks) plan.total_units += task.units;
  return plan;
}

}  // namespace roughpi
