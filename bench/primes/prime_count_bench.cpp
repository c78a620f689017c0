// count_primes for 10^12 .. 10^15 with each walk this CPU has, side by side
// with the first AVX-512 walk (kept in bench/tuples as the baseline); the
// one-thread count against the former count over one shared working record
// (baseline_count.h), at 10^14 and 10^15 with the best walk; and the count on
// a team of 1, 2 and 4 threads at 10^15 and 10^16 (wall time), next to the
// one-thread count without a team; and the one-thread count from roughpi's
// counting tables alone (counting_tables_only). Each count is one iteration:
// they take from milliseconds to seconds. For a fair comparison on a noisy machine run,
// for example,
//   prime_count_bench --benchmark_filter='one_thread|threads/16'
//       --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// and compare medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../tuples/baseline_walks.h"
#include "baseline_count.h"
#include "primes/prime_count.h"
#include "tuples/counting_team.h"
#include "tuples/walk/pair_walk.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

std::int64_t power_of_ten(std::int64_t e) {
  std::int64_t x = 1;
  for (std::int64_t k = 0; k < e; ++k) x *= 10;
  return x;
}

void count(benchmark::State& state, WalkMethod method) {
  if (!set_walk_method(method)) {
    state.SkipWithError("walk not available on this CPU");
    return;
  }
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
  state.SetLabel(walk_method_name(method));
}

void literal(benchmark::State& state) { count(state, WalkMethod::literal); }
void compact(benchmark::State& state) { count(state, WalkMethod::compact); }
void avx2(benchmark::State& state) { count(state, WalkMethod::avx2); }
void avx512(benchmark::State& state) { count(state, WalkMethod::avx512); }

void avx512_first(benchmark::State& state) {
  if (!walk_method_available(WalkMethod::avx512)) {
    state.SkipWithError("walk not available on this CPU");
    return;
  }
  set_external_walk(bench_baseline::baseline_walk_avx512);
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
  set_external_walk(nullptr);
  state.SetLabel("first AVX-512 walk");
}

// The AVX-512 walk with every walk run on its own, as before walks were
// streamed: the external hook turns streams off.
std::int64_t avx512_walk_alone(std::int64_t m, std::int64_t v, std::int64_t, std::int64_t rank_v,
                               std::int64_t count) {
  return pair_walk_sum_with(WalkMethod::avx512, m, v, rank_v, count);
}

void avx512_unstreamed(benchmark::State& state) {
  if (!set_walk_method(WalkMethod::avx512)) {
    state.SkipWithError("walk not available on this CPU");
    return;
  }
  set_external_walk(avx512_walk_alone);
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
  set_external_walk(nullptr);
  state.SetLabel("avx512, each walk alone");
}

void one_thread_before(benchmark::State& state) {
  set_walk_method(best_walk_method());
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(baseline::count_primes(x));
}

void one_thread_now(benchmark::State& state) {
  set_walk_method(best_walk_method());
  const std::int64_t x = power_of_ten(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
}

// The one-thread count as roughpi runs it: the rough arithmetic from the
// counting tables alone (compact rank words and rough_residues), against
// one_thread_now, which reads rough_prefix and rough_gaps as roughpi-bench does.
void counting_tables_only(benchmark::State& state) {
  set_walk_method(best_walk_method());
  const std::int64_t x = power_of_ten(state.range(0));
  rough_arithmetic_reads_prefix = false;
  for (auto _ : state) benchmark::DoNotOptimize(count_primes(x));
  rough_arithmetic_reads_prefix = true;
}

// threads/E/N: pi(10^E) on a team of N threads; the team is started before
// the clock runs. threads/E/0 is the one-thread count without a team.
void threads(benchmark::State& state) {
  set_walk_method(best_walk_method());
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

BENCHMARK(literal)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(compact)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx2)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx512_first)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx512)->DenseRange(12, 16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx512_unstreamed)->DenseRange(12, 16)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(one_thread_before)->DenseRange(14, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
