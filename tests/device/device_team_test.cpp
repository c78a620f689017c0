// A compute device as a member of the counting team (PoCL on the CPU in CI):
// pi(x) and D_k(y) counted by the device alone (no CPU thread but its
// feeder) and by CPU threads with the device, against the known pi(10^n), a
// sieve and the CPU's own count, with the same work tallies; pair bounds
// about 2^53 (where a double of m starts to round) on the device, and pair
// steps past 2^63, which stay on the feeding thread. A machine without a
// device fails here: CI must count on one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "device/device_walk.h"
#include "device/device.h"
#include "primes/prime_count_jobs.h"
#include "run/counting_team.h"
#include "support/integer_root.h"
#include "tuples/pair_step.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {
namespace {

// A team of `threads` CPU threads and device 0.
struct DeviceTeam {
  CountingTeam team;
  explicit DeviceTeam(std::int32_t threads) {
    std::string problem;
    EXPECT_TRUE(start_counting_team(team, threads, problem)) << problem;
    EXPECT_TRUE(add_counting_device(team, 0, problem)) << problem;
  }
};

std::vector<std::int64_t> sieve_pi(std::int64_t limit) {
  std::vector<bool> composite(static_cast<std::size_t>(limit) + 1);
  std::vector<std::int64_t> pi(static_cast<std::size_t>(limit) + 1);
  std::int64_t count = 0;
  for (std::int64_t n = 2; n <= limit; ++n) {
    if (!composite[static_cast<std::size_t>(n)]) {
      ++count;
      for (std::int64_t j = n * n; j <= limit; j += n) composite[static_cast<std::size_t>(j)] = true;
    }
    pi[static_cast<std::size_t>(n)] = count;
  }
  return pi;
}

TEST(DeviceTeam, AListedDeviceJoinsTheTeam) {
  ASSERT_FALSE(compute_devices().devices.empty()) << "no OpenCL device: " << compute_devices().problem;
  DeviceTeam alone(0);
  ASSERT_EQ(alone.team.thread_count(), 1);
  ASSERT_EQ(alone.team.device_names().size(), 1u);
  EXPECT_EQ(alone.team.device_names()[0].rfind("0 (", 0), 0u) << alone.team.device_names()[0];
  CountingTeam team;
  std::string problem;
  ASSERT_TRUE(start_counting_team(team, 1, problem));
  EXPECT_FALSE(add_counting_device(team, 1000, problem));
  EXPECT_EQ(problem.rfind("no compute device 1000 (", 0), 0u) << problem;
}

TEST(DeviceTeam, PiOnTheDeviceAloneAndWithCpuThreads) {
  // The known pi(10^n).
  const std::int64_t known[] = {4,          25,          168,          1229,          9592,
                                78498,      664579,      5761455,      50847534,      455052511,
                                4118054813, 37607912018, 346065536839, 3204941750802};
  const std::vector<std::int64_t> small = sieve_pi(20000000);
  std::mt19937_64 rng(39);
  for (const std::int32_t threads : {0, 1}) {
    DeviceTeam device(threads);
    std::int64_t x = 1;
    for (const std::int64_t pi : known) {
      x *= 10;
      EXPECT_EQ(count_primes(x, device.team), pi) << "x = " << x << ", threads " << threads;
    }
    for (int t = 0; t < 30; ++t) {
      const auto y = static_cast<std::int64_t>(rng() % 20000001);
      EXPECT_EQ(count_primes(y, device.team), small[static_cast<std::size_t>(y)]) << "x = " << y;
    }
    CountingTeam cpu;
    std::string problem;
    ASSERT_TRUE(start_counting_team(cpu, 2, problem)) << problem;
    for (int t = 0; t < 6; ++t) {
      const auto y = static_cast<std::int64_t>(rng() % 3000000000000);
      EXPECT_EQ(count_primes(y, device.team), count_primes(y, cpu)) << "x = " << y;
    }
  }
}

// Each job's tally: the work is the plan's, wherever it was walked.
struct Tallies {
  std::vector<CountTally> jobs;
  static void done(void* context, const TupleJob&, const CountTally& result) {
    static_cast<Tallies*>(context)->jobs.push_back(result);
  }
};

TEST(DeviceTeam, TupleCountsAndTalliesAsOnTheCpu) {
  const std::int64_t two53 = std::int64_t{1} << 53;
  const struct {
    int128 y;
    std::int32_t k;
  } cases[] = {{two53 - 1, 2},          {two53, 2},  {two53 + 1, 2}, {int128{1} << 62, 11},
               {(int128{1} << 63) + 12345, 10}, {int128{1} << 64, 10}, {wide_power_of_ten(22), 13}};
  DeviceTeam device(1);
  CountingTeam cpu;
  std::string problem;
  ASSERT_TRUE(start_counting_team(cpu, 2, problem)) << problem;
  for (const auto& c : cases) {
    Tallies on_device, on_cpu;
    CountObserver device_observer, cpu_observer;
    device_observer.context = &on_device;
    device_observer.job_done = Tallies::done;
    cpu_observer.context = &on_cpu;
    cpu_observer.job_done = Tallies::done;
    const int128 got = count_rough_tuples(device.team, c.y, c.k, &device_observer);
    const int128 expected = count_rough_tuples(cpu, c.y, c.k, &cpu_observer);
    EXPECT_TRUE(got == expected) << "D_" << c.k << "(" << to_decimal(c.y) << ")";
    ASSERT_EQ(on_device.jobs.size(), 1u);
    ASSERT_EQ(on_cpu.jobs.size(), 1u);
    EXPECT_EQ(on_device.jobs[0].walked_b, on_cpu.jobs[0].walked_b) << to_decimal(c.y);
    EXPECT_EQ(on_device.jobs[0].pair_steps, on_cpu.jobs[0].pair_steps) << to_decimal(c.y);
  }
}

// The deep levels' pair steps taken whole by the device (pair_steps.cl)
// against the CPU's count_last_pairs: runs at the edges the device takes
// (n up to 2^48 - 1, n / v up to 2^32 - 1, v up to 2^16), with weights of
// several sizes, and the b they walk.
TEST(DeviceTeam, DeepLevelPairStepsAsOnTheCpu) {
  prepare_walk(best_walk_method());
  DeviceWalker walker(0);
  const std::int64_t two48 = std::int64_t{1} << 48, two32 = std::int64_t{1} << 32;
  struct Run {
    std::int64_t n, first, count, weight;
  };
  std::vector<Run> runs = {{23 * 23 * 23, 23, 1, 6},
                           {1000000, 23, 20, 24},
                           // n / v = 2^32 - 1 with v the largest rough below 2^16, n near 2^48
                           {65521 * (two32 - 1) + 65520, 65521, 5, 720},
                           {(two32 - 1) * 23, 23, 3, 5040},
                           {(two32 - 1) * 97, 97, 40, 120}};
  std::mt19937_64 rng(4839);
  for (int t = 0; t < 40; ++t) {
    // v, then n in [v^3, v * 2^32), below 2^48.
    const std::int64_t v = largest_rough_at_most(23 + static_cast<std::int64_t>(rng() % 65000));
    const std::int64_t top = std::min(two48, v * two32);
    if (v * v * v >= top) continue;
    const std::int64_t n = v * v * v + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(top - v * v * v));
    runs.push_back({n, v, 1 + static_cast<std::int64_t>(rng() % 100), std::int64_t{6} << (rng() % 40)});
  }
  for (Run& run : runs) {
    // Every factor of the run within the level (v^3 <= n) and taken whole.
    RoughWalk last = rough_walk_start(run.first);
    std::int64_t count = 1;
    for (RoughWalk next = last; count < run.count; ++count) {
      rough_walk_step(next);
      if (next.value * next.value * next.value > run.n) break;
      last = next;
    }
    run.count = count;
    ASSERT_TRUE(DeviceWalker::takes_pair_steps(run.n, run.first)) << run.n << " " << run.first;
    TupleCountState cpu{}, device{};
    for (TupleCountState* state : {&cpu, &device}) {
      state->walk = &walk_kernels(best_walk_method());
      state->weight = run.weight;
      state->multiplicity = 1;
    }
    device.device = &walker;
    PairWalkQueue cpu_queue, device_queue;
    count_last_pairs(cpu, run.n, rough_walk_start(run.first), run.count, cpu_queue);
    flush_pair_walks(cpu, cpu_queue);
    walker.discard();
    count_last_pairs(device, run.n, rough_walk_start(run.first), run.count, device_queue);
    flush_pair_walks(device, device_queue);
    const int128 total = device.total + walker.take_total();
    EXPECT_TRUE(total == cpu.total) << "n = " << run.n << ", v = " << run.first << ", " << run.count << " steps";
    EXPECT_EQ(device.walked_b + walker.take_walked_b(), cpu.walked_b) << "n = " << run.n;
    EXPECT_EQ(device.pair_steps, cpu.pair_steps);
  }
  EXPECT_FALSE(DeviceWalker::takes_pair_steps(two48, 23));
  EXPECT_FALSE(DeviceWalker::takes_pair_steps(65521 * two32, 65521));
  EXPECT_FALSE(DeviceWalker::takes_pair_steps(two32 * 23, 23));
}

// A pair step past 2^63 - 1 is walked by the feeding thread in 128 bits,
// the device given nothing; one below goes to the device.
TEST(DeviceTeam, PairStepsPast2To63StayOnTheCpu) {
  prepare_walk(best_walk_method());
  DeviceWalker walker(0);
  const int128 bounds[] = {(int128{1} << 63) - 25, (int128{1} << 63) + 12345, int128{3} << 64};
  for (const int128 m : bounds) {
    TupleCountState cpu{}, device{};
    for (TupleCountState* state : {&cpu, &device}) {
      state->walk = &walk_kernels(best_walk_method());
      state->factor = 23;
      state->multiplicity = 1;
      state->weight = 6;
    }
    device.device = &walker;
    const std::int64_t after = 23, last = largest_rough_at_most(2000000);
    count_last_pair_piece_wide(cpu, m, after, last, true);
    walker.discard();
    count_last_pair_piece_wide(device, m, after, last, true);
    const int128 on_device = walker.take_total();
    EXPECT_TRUE(device.total + on_device == cpu.total) << to_decimal(m);
    EXPECT_EQ(on_device == 0, m >= (int128{1} << 63)) << to_decimal(m);
    EXPECT_EQ(device.walked_b, cpu.walked_b);
  }
}

}  // namespace
}  // namespace roughpi
