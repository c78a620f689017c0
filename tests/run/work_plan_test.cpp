// The plan of a batch of tuple counts: its tasks, run one after another in
// any order, must give every D_k(y) of the one-thread count, however finely
// it is cut; no task may exceed the task size; and the estimates that the
// progress share rests on must follow the work a task really does, measured
// here by an independent walk through the task's tuples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "primes/prime_count.h"
#include "tuples/factor_levels.h"
#include "support/integer_root.h"
#include "tuples/tuple_count.h"
#include "run/task_run.h"
#include "wheel/rough_arithmetic.h"
#include "team_support.h"

namespace roughpi {
namespace {

// Runs every task on one record, in reverse plan order, and sums per job.
std::vector<int128> run_plan_here(const std::vector<TupleJob>& jobs, const WorkPlan& plan) {
  std::vector<int128> counts(jobs.size(), 0);
  TupleCountState state{};
  for (auto task = plan.tasks.rbegin(); task != plan.tasks.rend(); ++task) {
    counts[task->job] += run_count_task(*task, state);
  }
  return counts;
}


// The inputs where the enumeration changes shape: 23^k and one below, and
// the squares, cubes and fourth powers of rough numbers with their
// neighbours (the pair root, three-factor and four-factor limits move there).
std::vector<std::int64_t> hard_bounds(std::int64_t up_to) {
  std::vector<std::int64_t> ys;
  for (std::int64_t p = 23; p <= up_to; p *= 23) {
    ys.push_back(p - 1);
    ys.push_back(p);
  }
  for (std::int64_t v : {23, 29, 31, 37, 41, 529, 841, 2903, 22859}) {
    for (int e : {2, 3, 4}) {
      const __int128 p = e == 2 ? __int128{v} * v : e == 3 ? __int128{v} * v * v
                                                           : __int128{v} * v * v * v;
      if (p + 1 > up_to) continue;
      for (std::int64_t d = -1; d <= 1; ++d) ys.push_back(static_cast<std::int64_t>(p) + d);
    }
  }
  return ys;
}

std::vector<std::int64_t> random_bounds(std::uint64_t seed, int count, std::int64_t up_to) {
  std::mt19937_64 rng(seed);
  std::vector<std::int64_t> ys;
  // Log-uniform, so that every size of enumeration is met.
  std::uniform_real_distribution<double> exponent(1.0, std::log10(static_cast<double>(up_to)));
  for (int i = 0; i < count; ++i) {
    ys.push_back(static_cast<std::int64_t>(std::pow(10.0, exponent(rng))));
  }
  return ys;
}

void expect_plan_counts(const std::vector<TupleJob>& jobs, const PlanShape& shape) {
  const WorkPlan plan = plan_work(jobs, shape);
  const std::vector<int128> counts = run_plan_here(jobs, plan);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    ASSERT_EQ(counts[j], count_rough_tuples(jobs[j].y, jobs[j].k))
        << "D_" << jobs[j].k << "(" << to_decimal(jobs[j].y) << "), task limit " << plan.task_limit;
  }
}

// From no cut at all to tasks of a single pair-step piece of a few b.
const PlanShape shapes[] = {{1, std::int64_t{1} << 40}, {4096, 1 << 16}, {64, 1 << 10}, {1 << 20, 1}};

TEST(WorkPlan, HardBoundsGiveTheOneThreadCounts) {
  const std::vector<TupleJob> jobs = jobs_for_every_length(hard_bounds(2'000'000'000'000));
  for (const PlanShape& shape : shapes) expect_plan_counts(jobs, shape);
}

TEST(WorkPlan, RandomBoundsGiveTheOneThreadCounts) {
  const std::vector<TupleJob> jobs = jobs_for_every_length(random_bounds(20240610, 40, 1'000'000'000'000));
  for (const PlanShape& shape : shapes) expect_plan_counts(jobs, shape);
}

// Past 2^63 the top levels are cut into slices with 128-bit bounds, and
// single values whose subtrees hand over to 64 bits (the longest tuples,
// where the counts are quick).
TEST(WorkPlan, BoundsPastTwoTo63GiveTheOneThreadCounts) {
  const int128 two63 = int128{1} << 63;
  const std::vector<TupleJob> jobs = {{two63, 13, 0},
                                      {(two63 << 1) + 1, 13, 0},
                                      {wide_power_of_ten(20), 14, 0},
                                      {wide_power_of_ten(21), 14, 0},
                                      {wide_power_of_ten(22), 15, 0},
                                      {wide_power_of_ten(22), 16, 0},
                                      {wide_power_of_ten(22), 17, 0}};
  for (const PlanShape& shape : shapes) expect_plan_counts(jobs, shape);
  // Cut as the programs cut, some slices are of the 128-bit levels.
  const WorkPlan plan = plan_work(jobs, PlanShape());
  EXPECT_TRUE(std::any_of(plan.tasks.begin(), plan.tasks.end(), [&](const CountTask& t) {
    return t.kind == TaskKind::level_slice && t.bound >= two63;
  }));
}

// D_2(10^14) is one walk over 1.7 million b; cut into pieces of about 100 b
// the pieces meet at rough numbers across a period of the wheel.
TEST(WorkPlan, OneHugeWalkInPieces) {
  const std::vector<TupleJob> jobs = {{100'000'000'000'000, 2, 0}};
  const WorkPlan plan = plan_work(jobs, {1 << 14, 1});
  EXPECT_GT(plan.tasks.size(), 10000u);
  EXPECT_EQ(run_plan_here(jobs, plan)[0], 76700230060043);
}

// D_2(2^64 + 1): one walk of 734 million b on the 128-bit path, in pieces
// whose sum is the one-thread count.
TEST(WorkPlanSlow, OneWalkPastTwoTo64InPieces) {
  const std::vector<TupleJob> jobs = {{(int128{1} << 64) + 1, 2, 0}};
  const WorkPlan plan = plan_work(jobs, {256, 1});
  EXPECT_GT(plan.tasks.size(), 200u);
  EXPECT_EQ(run_plan_here(jobs, plan)[0], count_rough_tuples(jobs[0].y, 2));
}

TEST(WorkPlan, NoTaskExceedsTheTaskSizeAndLargestComeFirst) {
  for (std::int64_t y : {std::int64_t{10'000'000'000'000}, std::int64_t{3'000'000'000'000'000}}) {
    const std::vector<TupleJob> jobs = jobs_for_every_length({y});
    const WorkPlan plan = plan_work(jobs, {2048, 1});
    std::int64_t total = 0;
    for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
      const CountTask& task = plan.tasks[t];
      EXPECT_LE(task.units, plan.task_limit) << "task " << t << " of y = " << y;
      if (t > 0) {
        EXPECT_LE(task.units, plan.tasks[t - 1].units);
      }
      total += task.units;
    }
    EXPECT_EQ(total, plan.total_units);
    // Cut to the size asked for, give or take the gathering of neighbours.
    EXPECT_GT(plan.tasks.size(), 2048u);
    EXPECT_LT(plan.tasks.size(), 4u * 2048u);
  }
}

// The work of a task counted directly, by the model the estimates use: one
// unit per walked b, the plan's weights per pair step and per level call;
// here every pair step and level call is visited.
struct WorkCounter {
  CostWeights weights;
  std::int64_t units = 0;

  void walk(std::int64_t after, std::int64_t last) {
    if (last > after) units += count_rough_in_range(after + 1, last);
  }
  void pair_step(std::int64_t m, std::int64_t v) {
    walk(v, integer_sqrt(m));
    units += weights.pair_step;
  }
  void values(std::int64_t n, std::int32_t j, std::int64_t first, std::int64_t last) {
    for (RoughWalk w = rough_walk_start(first); w.value <= last; rough_walk_step(w)) {
      if (j == 3) {
        pair_step(n / w.value, w.value);
      } else {
        level(n / w.value, w.value, j - 1);
      }
    }
  }
  void level(std::int64_t n, std::int64_t a, std::int32_t j) {
    units += weights.level_call;
    values(n, j, a, integer_root(n, j));
  }
  void task(const CountTask& t) {
    switch (t.kind) {
      case TaskKind::whole_count:
        if (t.factors == 1) units += 1;
        if (t.factors == 2) pair_step(t.bound, t.start);
        if (t.factors >= 3) level(t.bound, t.start, t.factors);
        break;
      case TaskKind::level_slice:
        values(t.bound, t.factors, t.first, t.last);
        break;
      case TaskKind::pair_piece:
        walk(t.first, t.last);
        if (t.closed_forms) units += weights.pair_step;
        break;
    }
  }
};

// The share shown while a count runs is the estimated units of the finished
// tasks over those of all. It stays close to the share of the work if the
// estimates are close overall and no large group of tasks is far off.
TEST(WorkPlan, EstimatesFollowTheWork) {
  const std::int64_t x = 100'000'000'000'000;
  std::vector<TupleJob> jobs;
  for (std::int32_t k = 1; rough_tuples_exist(x, k); ++k) jobs.push_back({x, k, 1});
  const WorkPlan plan = plan_work(jobs, PlanShape());
  std::int64_t estimated = 0, measured = 0;
  std::int64_t estimated_so_far = 0, measured_so_far = 0;
  double worst_share_gap = 0;
  std::vector<std::int64_t> per_task;
  for (const CountTask& task : plan.tasks) {
    WorkCounter counter{plan.weights};
    counter.task(task);
    per_task.push_back(counter.units);
    measured += counter.units;
    estimated += task.units;
  }
  EXPECT_NEAR(static_cast<double>(estimated) / static_cast<double>(measured), 1.0, 0.03);
  // The tasks in plan order, as one thread takes them.
  for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
    estimated_so_far += plan.tasks[t].units;
    measured_so_far += per_task[t];
    const double gap = static_cast<double>(estimated_so_far) / static_cast<double>(estimated) -
                       static_cast<double>(measured_so_far) / static_cast<double>(measured);
    worst_share_gap = std::max(worst_share_gap, std::abs(gap));
  }
  EXPECT_LT(worst_share_gap, 0.03);
}

}  // namespace
}  // namespace roughpi

namespace roughpi {
namespace {

void expect_same_plan_on(const std::vector<TupleJob>& jobs, std::initializer_list<std::int32_t> thread_counts) {
  const WorkPlan one = plan_work(jobs, PlanShape(), 1);
  for (const std::int32_t threads : thread_counts) {
    const WorkPlan many = plan_work(jobs, PlanShape(), threads);
    ASSERT_EQ(many.tasks.size(), one.tasks.size()) << to_decimal(jobs.front().y) << " on " << threads;
    EXPECT_EQ(plan_fingerprint(jobs, many), plan_fingerprint(jobs, one)) << to_decimal(jobs.front().y) << " on " << threads;
    EXPECT_EQ(many.total_units, one.total_units);
  }
}

// Planning on several threads makes the one-thread plan, task for task:
// checkpoints and parts rely on the plan being the same on any team.
TEST(WorkPlan, ThreadsMakeTheSamePlan) {
  for (const int128 x : {int128{1'000'000'000'000}, int128{1'000'000'000'000'000}}) {
    expect_same_plan_on(prime_count_jobs(x), {2, 3, 8});
  }
  expect_same_plan_on({{1'000'000'000'000'000, 6, 0}, {1'000'000'000'000'000, 2, 0}}, {2, 5});
}

// The same past 2^63, where the top levels plan in 128 bits.
TEST(WorkPlanSlow, ThreadsMakeTheSamePlanPastTwoTo63) {
  expect_same_plan_on(prime_count_jobs((int128{1} << 64) + 1), {2, 3});
}

// The parts of a count: every task in exactly one part, the same split for
// the same plan, and at 10^18 (the table's largest row) no part more than
// 5% above the mean for any N up to 64.
TEST(WorkPlan, PartsSplitTheWorkEvenly) {
  const std::vector<TupleJob> jobs = prime_count_jobs(1'000'000'000'000'000'000);
  const WorkPlan plan = plan_work(jobs, PlanShape());
  EXPECT_EQ(plan_fingerprint(jobs, plan_work(jobs, PlanShape())), plan_fingerprint(jobs, plan));
  double worst = 0;
  for (std::int32_t parts = 1; parts <= 64; ++parts) {
    const std::vector<std::int32_t> part_of = split_plan(plan, parts);
    EXPECT_EQ(part_of, split_plan(plan, parts));
    std::vector<std::int64_t> units(static_cast<std::size_t>(parts), 0);
    for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
      ASSERT_GE(part_of[t], 0);
      ASSERT_LT(part_of[t], parts);
      units[static_cast<std::size_t>(part_of[t])] += plan.tasks[t].units;
    }
    const double mean = static_cast<double>(plan.total_units) / parts;
    const double largest = static_cast<double>(*std::max_element(units.begin(), units.end()));
    EXPECT_LE(largest, 1.05 * mean) << parts << " parts";
    worst = std::max(worst, largest / mean);
  }
  std::printf("largest part over the mean, N <= 64 at 10^18: %.4f\n", worst);
}

}  // namespace
}  // namespace roughpi
