// Tuple counts on a team of 1, 2, 3 and 8 threads against the one-thread
// count; what the caller's thread reports while the threads count; starting
// and stopping a team. Small inputs: these tests also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "run/counting_team.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "team_support.h"

namespace roughpi {
namespace {

using TeamTest = TeamOfThreads;

std::vector<std::int64_t> bounds() {
  std::vector<std::int64_t> ys = {0,         22,        23,         528,         529,
                                  12166,     12167,     279840,     279841,      6436342,
                                  6436343,   148035888, 148035889,  841 * 841 - 1, 841 * 841,
                                  2903LL * 2903 * 2903, 2903LL * 2903 * 2903 + 1, 1'000'000'000};
  std::mt19937_64 rng(31337);
  for (int i = 0; i < 12; ++i) ys.push_back(static_cast<std::int64_t>(rng() % 3'000'000'000));
  return ys;
}

// The counts and the work tallies (walked b, pair steps) of each job, as
// the team reports them, against the one-thread count's.
void expect_one_thread_counts(CountingTeam& team, const std::vector<TupleJob>& jobs,
                              const PlanShape& shape) {
  std::vector<CountTally> heard;
  CountObserver observer;
  observer.context = &heard;
  observer.job_done = [](void* c, const TupleJob&, const CountTally& result) {
    static_cast<std::vector<CountTally>*>(c)->push_back(result);
  };
  const std::vector<int128> counts = count_tuple_jobs(team, jobs, &observer, shape);
  ASSERT_EQ(counts.size(), jobs.size());
  ASSERT_EQ(heard.size(), jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    TupleCountState one{};
    const int128 expected = count_rough_tuples(jobs[j].y, jobs[j].k, one);
    const std::string where = "D_" + std::to_string(jobs[j].k) + "(" + to_decimal(jobs[j].y) + ") on " +
                              std::to_string(team.thread_count()) + " threads";
    EXPECT_EQ(counts[j], expected) << where;
    EXPECT_EQ(heard[j].count, expected) << where;
    EXPECT_EQ(heard[j].walked_b, one.walked_b) << where;
    EXPECT_EQ(heard[j].pair_steps, one.pair_steps) << where;
  }
}

// Cut very finely (many more tasks than threads, pieces of a few hundred b)
// and as the programs cut.
TEST_P(TeamTest, SameCountsAsOneThread) {
  const std::vector<TupleJob> jobs = jobs_for_every_length(bounds());
  expect_one_thread_counts(team, jobs, {1 << 16, 256});
  expect_one_thread_counts(team, jobs, PlanShape());
}

// Past 2^63: the longest tuples, whose 128-bit top levels the plan cuts
// into slices, on every team, as finely cut as the shape allows.
TEST_P(TeamTest, BoundsPastTwoTo63) {
  const std::vector<TupleJob> jobs = {{(int128{1} << 64) + 1, 13, 0},
                                      {wide_power_of_ten(21), 14, 0},
                                      {wide_power_of_ten(22), 15, 0},
                                      {wide_power_of_ten(22), 16, 0}};
  expect_one_thread_counts(team, jobs, {1 << 16, 1});
}

// D_2 with one long walk, cut into many pieces that threads take at once.
TEST_P(TeamTest, OneLongWalk) {
  EXPECT_EQ(count_tuple_jobs(team, {{1'000'000'000'000, 2, 0}}, nullptr, {4096, 1 << 10})[0],
            632304681176);
  EXPECT_EQ(count_rough_tuples(team, 1'000'000'000'000, 2), 632304681176);
}

// D_2(10^18) is one walk over the 171024021 rough b from 29 to 10^9, cut into
// thousands of pieces; D_2(10^16) crosses many periods of the wheel.
using TeamTestSlow = TeamTest;
TEST_P(TeamTestSlow, TheLargestWalks) {
  EXPECT_EQ(count_rough_tuples(team, 10'000'000'000'000'000, 2), 9016999192210196);
  EXPECT_EQ(count_rough_tuples(team, 1'000'000'000'000'000'000, 2), 1036397537831278634);
}

// D_2(2^64 + 1): pieces of one walk on the 128-bit path, summed from every
// thread in 128 bits (the count passes 2^64).
TEST_P(TeamTestSlow, OneWalkPastTwoTo64) {
  const int128 y = (int128{1} << 64) + 1;
  static const int128 one_thread = count_rough_tuples(y, 2);
  EXPECT_GT(one_thread, int128{1} << 64);
  EXPECT_EQ(count_rough_tuples(team, y, 2), one_thread);
}

struct Heard {
  std::vector<TupleJob> jobs;
  std::vector<int128> counts;
  std::vector<std::int64_t> walked_b, pair_steps;
  std::vector<std::int64_t> done;
  std::int64_t total = -1;
  bool finished = false;
  std::vector<double> busy;
  std::vector<std::int64_t> tasks;
};

TEST_P(TeamTest, ObserverHearsJobsInOrderAndARisingShare) {
  const std::vector<TupleJob> jobs = jobs_for_every_length({1'000'000'000, 7'000'000, 529, 22});
  Heard heard;
  CountObserver observer;
  observer.context = &heard;
  observer.progress = [](void* c, std::int64_t done, std::int64_t total, double, bool finished) {
    Heard& heard = *static_cast<Heard*>(c);
    EXPECT_FALSE(heard.finished) << "a call after the last";
    heard.done.push_back(done);
    heard.total = total;
    heard.finished = finished;
  };
  observer.job_done = [](void* c, const TupleJob& job, const CountTally& result) {
    static_cast<Heard*>(c)->jobs.push_back(job);
    static_cast<Heard*>(c)->counts.push_back(result.count);
    static_cast<Heard*>(c)->walked_b.push_back(result.walked_b);
    static_cast<Heard*>(c)->pair_steps.push_back(result.pair_steps);
  };
  observer.threads_done = [](void* c, const std::vector<double>& busy,
                             const std::vector<std::int64_t>& tasks) {
    static_cast<Heard*>(c)->busy = busy;
    static_cast<Heard*>(c)->tasks = tasks;
  };
  const PlanShape shape{512, 1};
  const std::vector<int128> counts = count_tuple_jobs(team, jobs, &observer, shape);

  ASSERT_EQ(heard.jobs.size(), jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    EXPECT_EQ(heard.jobs[j].y, jobs[j].y);
    EXPECT_EQ(heard.jobs[j].k, jobs[j].k);
    EXPECT_EQ(heard.counts[j], counts[j]);
    // The work tallies of a job cut into many tasks add up to those of the
    // one-thread count.
    TupleCountState one{};
    count_rough_tuples(jobs[j].y, jobs[j].k, one);
    EXPECT_EQ(heard.walked_b[j], one.walked_b) << "D_" << jobs[j].k << "(" << to_decimal(jobs[j].y) << ")";
    EXPECT_EQ(heard.pair_steps[j], one.pair_steps) << "D_" << jobs[j].k << "(" << to_decimal(jobs[j].y) << ")";
  }
  ASSERT_FALSE(heard.done.empty());
  for (std::size_t i = 1; i < heard.done.size(); ++i) EXPECT_LE(heard.done[i - 1], heard.done[i]);
  EXPECT_TRUE(heard.finished);
  EXPECT_EQ(heard.done.back(), heard.total);
  EXPECT_EQ(heard.total, plan_work(jobs, shape).total_units);

  ASSERT_EQ(heard.busy.size(), static_cast<std::size_t>(team.thread_count()));
  std::int64_t tasks = 0;
  for (std::size_t t = 0; t < heard.busy.size(); ++t) {
    EXPECT_GE(heard.busy[t], 0.0);
    tasks += heard.tasks[t];
  }
  EXPECT_EQ(static_cast<std::size_t>(tasks), plan_work(jobs, shape).tasks.size());
}

// A team serves one batch after another, and again after a restart.
TEST_P(TeamTest, ManyBatchesAndARestart) {
  for (std::int64_t y = 1000; y < 100'000'000; y = y * 3 + 1) {
    EXPECT_EQ(count_rough_tuples(team, y, 3), count_rough_tuples(y, 3)) << "y = " << y;
  }
  stop_counting_team(team);
  EXPECT_EQ(team.thread_count(), 0);
  std::string problem;
  ASSERT_TRUE(start_counting_team(team, GetParam(), problem)) << problem;
  EXPECT_EQ(count_rough_tuples(team, 1'000'000'000, 4), 118381456);
}

INSTANTIATE_TEST_SUITE_P(Threads, TeamTest, testing::ValuesIn(team_sizes), team_size_name);
INSTANTIATE_TEST_SUITE_P(Threads, TeamTestSlow, testing::ValuesIn(team_sizes), team_size_name);

// A team that was never started counts on the caller's thread.
TEST(CountingTeam, NeverStartedCountsOnTheCaller) {
  CountingTeam team;
  EXPECT_EQ(count_rough_tuples(team, 1'000'000, 3), 65501);
}

TEST(CountingTeam, AvailableCpusIsWithinBounds) {
  const std::int32_t cpus = available_cpus();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, max_counting_threads);
}

}  // namespace
}  // namespace roughpi
