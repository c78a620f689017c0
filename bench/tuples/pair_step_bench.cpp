// The pair steps of whole tuple counts, in ns per pair step and per walked b:
// D_k(y) for deep k, where walks are short and a pair step's own work (its
// pair bound, root, closed forms and queueing) weighs most. Each count runs
// twice: "one_by_one", every pair step computing its bounds and ranks alone
// (as all pair steps did before; still the path of the walks without
// vector bounds), and "in_vectors", a three-factor level's pair steps taking
// them eight at a time where the walk computes them (pair_bounds.h). Both
// must give the same count. For a fair comparison on a noisy machine run
//   pair_step_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// pinned to one CPU, and compare medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "support/int128.h"
#include "tuples/factor_levels.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

// D_k(y) for k >= 4 through the levels, with or without vector bounds.
int128 deep_count(std::int64_t y, std::int32_t k, bool in_vectors, TupleCountState& state) {
  std::int64_t factorial = 1;
  for (std::int32_t j = 2; j <= k; ++j) factorial *= j;
  // One by one: the chosen walk's kernels without its vector bounds.
  WalkKernels one_by_one = default_walk_kernels();
  one_by_one.pair_bounds = nullptr;
  state.walk = in_vectors ? &default_walk_kernels() : &one_by_one;
  PairWalkQueue queue;
  count_deep_level(state, y, first_rough_prime_value, factorial, 0, k, queue);
  flush_pair_walks(state, queue);
  return state.total;
}

void pair_steps(benchmark::State& state, bool in_vectors) {
  if (in_vectors && default_walk_kernels().pair_bounds == nullptr) {
    state.SkipWithError("this CPU's walk computes pair bounds one by one");
    return;
  }
  const auto y = static_cast<std::int64_t>(wide_power_of_ten(static_cast<int>(state.range(0))));
  const auto k = static_cast<std::int32_t>(state.range(1));
  TupleCountState reference{};
  const int128 expected = count_rough_tuples(y, k, reference);
  std::int64_t steps = 0, walked = 0;
  double seconds = 0;
  for (auto _ : state) {
    TupleCountState count{};
    const auto start = std::chrono::steady_clock::now();
    const int128 counted = deep_count(y, k, in_vectors, count);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (counted != expected) {
      state.SkipWithError("the count differs from count_rough_tuples");
      return;
    }
    steps += count.pair_steps;
    walked += count.walked_b;
  }
  state.counters["ns_per_pair_step"] = seconds * 1e9 / static_cast<double>(steps);
  state.counters["ns_per_b"] = seconds * 1e9 / static_cast<double>(walked);
  state.counters["b_per_step"] = static_cast<double>(walked) / static_cast<double>(steps);
}

void one_by_one(benchmark::State& state) { pair_steps(state, false); }
void in_vectors(benchmark::State& state) { pair_steps(state, true); }

// (log10 y, k): k = 6, 7, 8 at 10^15 and 10^16 average about 700 down to
// 25 b per pair step.
void cases(benchmark::internal::Benchmark* b) {
  for (auto [e, k] : {std::pair{15, 6}, {15, 7}, {16, 6}, {16, 7}, {16, 8}}) b->Args({e, k});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(one_by_one)->Apply(cases);
BENCHMARK(in_vectors)->Apply(cases);

}  // namespace

int main(int argc, char** argv) {
  build_counting_tables();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
