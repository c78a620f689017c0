// count_primes for 10^12 .. 10^16 with each walk this build has (one the
// CPU lacks is reported skipped); the one-thread count with the best walk,
// beside the same count from roughpi's counting tables alone
// (counting_tables_only); and the count on a team of 1, 2 and 4 threads at
// 10^15 and 10^16 (wall time), next to the one-thread count without a team.
// Each count is one iteration: they take from milliseconds to seconds.
// Earlier versions of the count are measured against this one by
// bench/compare.sh, which builds a baseline commit beside the work tree:
//   bench/compare.sh BASELINE_REF prime_count_bench
//       -- --benchmark_filter='one_thread|threads/16'
// For a fair comparison on a noisy machine within one build run, for
// example,
//   prime_count_bench --benchmark_filter='one_thread|threads/16'
//       --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// and compare medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "primes/prime_count.h"
#include "run/counting_team.h"
#include "walk/pair_walk.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

std::int64_t power_of_ten(std::int64_t e) {
  std::int64_t x = 1;
  for (std::int64_t k = 0; k < e; ++k) x *= 10;
  return x;
}

// pi(10^E) with the given walk (E = the benchmark's argument).
void count(benchmark::State& state, WalkMethod method) {
  if (!walk_method_available(method)) {
    state.SkipWithError((std::string("this CPU lacks ") + walk_method_needs(method)).c_str());
    return;
  }
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(int128{x}, method));
}

void one_thread_now(benchmark::State& state) {
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
}

// The one-thread count as roughpi runs it: the rough arithmetic from the
// counting tables alone (compact rank words and rough_residues), against
// one_thread_now, which reads rough_prefix and rough_gaps as roughpi-bench does.
void counting_tables_only(benchmark::State& state) {
  const std::int64_t x = power_of_ten(state.range(0));
  rough_arithmetic_reads_prefix = false;
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
  rough_arithmetic_reads_prefix = true;
}

// threads/E/N: pi(10^E) on a team of N threads; the team is started before
// the clock runs. threads/E/0 is the one-thread count without a team.
void threads(benchmark::State& state) {
  const std::int64_t x = power_of_ten(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  CountingTeam team;
  std::string problem;
  if (n > 0 && !start_counting_team(team, n, problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(n > 0 ? count_primes(x, team) : count_primes(x));
}

// Every walk of the build, named as roughpi names it (e.g. "avx512/14"); the
// slow scalar walks stop at 10^15, the vector walks go on to 10^16.
void register_walks() {
  for (const WalkMethod method : all_walk_methods) {
    if (!walk_method_built(method)) continue;
    const bool scalar = method == WalkMethod::literal || method == WalkMethod::compact;
    benchmark::RegisterBenchmark(walk_method_name(method),
                                 [method](benchmark::State& state) { count(state, method); })
        ->DenseRange(12, scalar ? 15 : 16)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

BENCHMARK(one_thread_now)->DenseRange(14, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(counting_tables_only)->DenseRange(14, 15)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(threads)
    ->ArgsProduct({{15, 16}, {0, 1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  build_wheel_tables();
  register_walks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
