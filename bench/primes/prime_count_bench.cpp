// count_primes for 10^12 .. 10^15 with each walk this CPU has, side by side
// with the first AVX-512 walk (kept in bench/tuples as the baseline). Each
// count is one iteration: they take from milliseconds to seconds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "../tuples/baseline_walks.h"
#include "primes/prime_count.h"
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

BENCHMARK(literal)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(compact)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx2)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx512_first)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(avx512)->DenseRange(12, 15)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  build_wheel_tables();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
