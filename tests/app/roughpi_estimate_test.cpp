// roughpi --estimate as a user runs it: one line per count in a fixed form,
// whose walked b and pair steps equal, exactly, those a counted run of the
// same count makes (the oracle: the count itself, its TupleCountState
// tallies summed over the prime count's jobs), the same on every run and
// inside --table as alone; and the exact tally of each kind of task against
// the task run, the 128-bit tasks of a count past 2^63 included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "primes/prime_count.h"
#include "support/int128.h"
#include "tuples/pair_step.h"
#include "run/task_tally.h"
#include "tuples/tuple_count.h"
#include "support/integer_root.h"
#include "run/task_run.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/wheel_tables.h"

namespace roughpi {
namespace {

// An estimate line's fields, if it has the form
// "estimate: NAME about N.N UNIT on T thread[s] (seconds=S.S walked_b=B pair_steps=P tasks=K)".
struct EstimateLine {
  std::string name;
  double seconds = 0;
  unsigned long long walked_b = 0, pair_steps = 0, tasks = 0;
};

bool read_estimate(const std::string& line, EstimateLine& e) {
  const std::size_t about = line.find(" about ");
  if (line.rfind("estimate: ", 0) != 0 || about == std::string::npos) return false;
  e.name = line.substr(10, about - 10);
  double shown = 0;
  char unit[8] = {}, threads_word[10] = {}, end = 0;
  unsigned threads = 0;
  const int read = std::sscanf(line.c_str() + about,
                               " about %lf %7[a-z] on %u %9[a-z] (seconds=%lf walked_b=%llu pair_steps=%llu "
                               "tasks=%llu)%c",
                               &shown, unit, &threads, threads_word, &e.seconds, &e.walked_b, &e.pair_steps,
                               &e.tasks, &end);
  const std::string u = unit, w = threads_word;
  // seconds= keeps one decimal.
  const std::size_t field = line.find("seconds=");
  const std::size_t space = line.find(' ', field);
  const std::string digits = line.substr(field + 8, space - field - 8);
  const bool one_decimal = digits.size() >= 3 && digits[digits.size() - 2] == '.';
  return read == 8 && one_decimal && (u == "s" || u == "min" || u == "h" || u == "days") &&
         w == (threads == 1 ? "thread" : "threads") && line.back() == ')';
}

std::vector<EstimateLine> estimates_of(const std::vector<std::string>& args) {
  const Outcome r = run_roughpi(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress off a terminal
  std::vector<EstimateLine> lines;
  for (const std::string& line : lines_of(r.out)) {
    EstimateLine e;
    EXPECT_TRUE(read_estimate(line, e)) << line;
    lines.push_back(e);
  }
  return lines;
}

struct Work {
  std::int64_t walked_b = 0, pair_steps = 0;
};

// The count run, task by task of its plan: its tallies as TupleCountState
// keeps them.
Work counted(const std::vector<TupleJob>& jobs) {
  Work w;
  TupleCountState state{};
  for (const TupleJob& job : jobs) (void)count_rough_tuples(job.y, job.k, state);
  w.walked_b = state.walked_b;
  w.pair_steps = state.pair_steps;
  return w;
}

// The estimate's work is the count's, exactly, at 10^15 and 10^16 (a few
// thousand tasks of every kind), its tasks those of the plan, and its
// seconds sane.
TEST(RoughpiEstimate, WorkEqualsTheCounts) {
  // Under the sanitizers, which slow the counts below tenfold, two smaller x.
#if defined(ROUGHPI_SANITIZED)
  const int first = 13;
#else
  const int first = 15;
#endif
  const std::vector<EstimateLine> lines =
      estimates_of({"--estimate", "-t", "2", "1e" + std::to_string(first), "1e" + std::to_string(first + 1)});
  ASSERT_EQ(lines.size(), 2u);
  std::int64_t xs[] = {1, 1};
  for (int e = 0; e < first; ++e) xs[0] *= 10;
  xs[1] = xs[0] * 10;
  for (std::size_t n = 0; n < 2; ++n) {
    const EstimateLine& e = lines[n];
    EXPECT_EQ(e.name, "pi(10^" + std::to_string(first + static_cast<int>(n)) + ")");
    const std::vector<TupleJob> jobs = prime_count_jobs(xs[n]);
    const Work w = counted(jobs);
    EXPECT_EQ(e.walked_b, static_cast<unsigned long long>(w.walked_b)) << e.name;
    EXPECT_EQ(e.pair_steps, static_cast<unsigned long long>(w.pair_steps)) << e.name;
    EXPECT_EQ(e.tasks, plan_work(jobs, PlanShape()).tasks.size());
    EXPECT_GT(e.seconds, 0);
    EXPECT_LT(e.seconds, 3600);
  }
  EXPECT_LT(lines[0].seconds, lines[1].seconds);
}

// Two runs give the same work; a count's line inside --table equals the one
// alone in its work and tasks, and its seconds come out alike (the paces are
// the process's, not shared out among the counts); the table's last line is
// the sum.
TEST(RoughpiEstimate, SameWorkOnEveryRunAndInTheTable) {
  const std::vector<EstimateLine> one = estimates_of({"--estimate", "-t", "1", "1e13"});
  const std::vector<EstimateLine> two = estimates_of({"--estimate", "-t", "1", "1e13"});
  const std::vector<EstimateLine> table = estimates_of({"--estimate", "-t", "1", "--table", "--to", "1e13"});
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  ASSERT_EQ(table.size(), 14u);
  EXPECT_EQ(one[0].walked_b, two[0].walked_b);
  EXPECT_EQ(one[0].pair_steps, two[0].pair_steps);
  const EstimateLine& row = table[12];
  EXPECT_EQ(row.name, "pi(10^13)");
  EXPECT_EQ(row.walked_b, one[0].walked_b);
  EXPECT_EQ(row.pair_steps, one[0].pair_steps);
  EXPECT_EQ(row.tasks, one[0].tasks);
  EXPECT_GT(row.seconds, 0);
  unsigned long long walked_b = 0, pair_steps = 0, tasks = 0;
  for (std::size_t n = 0; n < 13; ++n) {
    EXPECT_EQ(table[n].name, "pi(10^" + std::to_string(n + 1) + ")");
    walked_b += table[n].walked_b;
    pair_steps += table[n].pair_steps;
    tasks += table[n].tasks;
  }
  EXPECT_EQ(table[13].name, "table to 10^13");
  EXPECT_EQ(table[13].walked_b, walked_b);
  EXPECT_EQ(table[13].pair_steps, pair_steps);
  EXPECT_EQ(table[13].tasks, tasks);

  const std::vector<EstimateLine> tuples = estimates_of({"--estimate", "--tuples", "1e12"});
  ASSERT_EQ(tuples.size(), 1u);
  EXPECT_EQ(tuples[0].name, "D_k(10^12)");
}

// On a terminal the progress names its phase, planning and then tallying,
// each drawn at least once; its seconds run from the estimate's start and
// never go back, and the planning, whose share counts pieces, gives no time
// left. The estimate's line is the one off a terminal.
TEST(RoughpiEstimate, ProgressNamesItsPhasesOnATerminal) {
  const Outcome r = run_roughpi({"--estimate", "-t", "2", "1e16"}, nullptr, -1, true);
  EXPECT_EQ(r.status, 0);
  EstimateLine e;
  EXPECT_TRUE(read_estimate(r.out.substr(0, r.out.find_first_of("\r\n")), e)) << r.out;
  EXPECT_EQ(e.name, "pi(10^16)");
  std::vector<std::string> phases;
  double last_seconds = -1;
  for (std::size_t at = 0; (at = r.err.find("progress: ", at)) != std::string::npos; ++at) {
    const std::string draw = r.err.substr(at, r.err.find_first_of("\b\r\n", at) - at);
    char phase[16] = {};
    double seconds = -1;
    ASSERT_EQ(std::sscanf(draw.c_str(), "progress: %15[a-z] %*d.%*d%% done, %lf s", phase, &seconds), 2) << draw;
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    if (phases.back() == "planning") {
      EXPECT_EQ(draw.find(" left"), std::string::npos) << draw;
    }
    EXPECT_GE(seconds, last_seconds) << draw;
    last_seconds = seconds;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"planning", "tallying"})) << r.err;
}

// Runs the task and checks its tally against what running it added.
void expect_tally_of_run(const CountTask& task, const std::string& what) {
  TupleCountState state{};
  (void)run_count_task(task, state);
  const WorkTally tally = tally_count_task(task);
  EXPECT_EQ(tally.walked_b, state.walked_b) << what;
  EXPECT_EQ(tally.pair_steps, state.pair_steps) << what;
  std::int64_t b = 0;
  for (const auto& lane : tally.b) {
    for (const std::int64_t c : lane) b += c;
  }
  EXPECT_EQ(b, tally.walked_b) << what;
}

// Every task's tally equals what running it adds to the tallies: whole
// counts, level slices of every depth and pair pieces, with and without the
// closed forms; past 2^63, the pieces of D_2(2^64 + 13) (cut short: their
// walks are long) and slices whose levels and pair steps take 128-bit bounds.
TEST(TaskTally, EachTaskAsItRuns) {
  build_counting_tables();
  const std::vector<TupleJob> narrow_jobs[] = {
      prime_count_jobs(std::int64_t{1'000'000'000'000}),
      {{int128{1} << 40, 2, 0}, {int128{1} << 40, 3, 0}, {int128{1} << 40, 5, 0}},
  };
  const PlanShape shapes[] = {{1 << 10, 1}, {1 << 12, 1}};
  bool kinds[3] = {}, closed[2] = {};
  for (std::size_t n = 0; n < 2; ++n) {
    const WorkPlan plan = plan_work(narrow_jobs[n], shapes[n]);
    for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
      const CountTask& task = plan.tasks[t];
      expect_tally_of_run(task, "batch " + std::to_string(n) + " task " + std::to_string(t));
      kinds[static_cast<int>(task.kind)] = true;
      if (task.kind == TaskKind::pair_piece) closed[task.closed_forms ? 1 : 0] = true;
    }
  }
  EXPECT_TRUE(kinds[0] && kinds[1] && kinds[2]);
  EXPECT_TRUE(closed[0] && closed[1]);

  const WorkPlan d2 = plan_work({{(int128{1} << 64) + 13, 2, 0}}, {256, 1 << 16});
  ASSERT_GT(d2.tasks.size(), 100u);
  for (std::size_t t = 0; t < d2.tasks.size(); ++t) {
    CountTask task = d2.tasks[t];
    ASSERT_FALSE(fits_int64(task.bound));
    (void)shrink_task(task, 1 << 14);
    expect_tally_of_run(task, "D_2(2^64 + 13) piece " + std::to_string(t));
  }
  // A three-factor slice whose pair bounds n / v pass 2^63 for its first
  // values (walks of about 170 b, v near sqrt(n / v)), and a four-factor
  // slice near its level's end, whose three-factor levels have bounds past
  // 2^63 and a few short walks each.
  const std::int64_t v = largest_rough_at_most(integer_sqrt_wide(int128{1} << 63) - 1000);
  const int128 n3 = ((int128{1} << 63) + (std::int64_t{1} << 30)) * v;
  const std::int64_t top4 = largest_rough_at_most(2'200'000);
  const int128 n4 = int128{top4} * top4 * top4 * top4;
  const CountTask slices[] = {
      {n3, 23, 6, 1, v, largest_rough_at_most(v + 600), 0, 0, 3, TaskKind::level_slice, false},
      {n4, 23, 24, 1, largest_rough_at_most(top4 - 60), top4, 0, 0, 4, TaskKind::level_slice, false},
  };
  for (const CountTask& slice : slices) {
    ASSERT_FALSE(fits_int64(slice.bound));
    expect_tally_of_run(slice, "slice of " + std::to_string(slice.factors) + " factors past 2^63");
  }
  const WorkTally three = tally_count_task(slices[0]);
  EXPECT_GT(three.b[wide_walk][walk_class(170)] + three.b[wide_walk][walk_class(170) + 1], 0);
  EXPECT_GT(tally_count_task(slices[1]).level_calls, 1);
}

}  // namespace
}  // namespace roughpi
