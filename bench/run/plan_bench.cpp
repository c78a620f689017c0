// The planning of pi(x)'s tuple counts on one thread and on several (the
// plan is the same on any number): wall time per plan, for x = 10^16, 10^18
// and 10^20. Planning is the serial part of a count before the threads
// start, so its wall time caps the speed-up of many threads.
// Usage: plan_bench [--benchmark_filter=...]; each case runs a few whole
// plans (10^20 takes seconds).
#include <benchmark/benchmark.h>

#include "primes/prime_count.h"
#include "support/int128.h"
#include "run/task_run.h"
#include "wheel/wheel_tables.h"

namespace roughpi {
namespace {

void plan_pi(benchmark::State& state) {
  const int128 x = wide_power_of_ten(static_cast<int>(state.range(0)));
  const auto threads = static_cast<std::int32_t>(state.range(1));
  const std::vector<TupleJob> jobs = prime_count_jobs(x);
  std::size_t tasks = 0;
  for (auto _ : state) {
    const WorkPlan plan = plan_work(jobs, PlanShape(), threads);
    tasks = plan.tasks.size();
    benchmark::DoNotOptimize(tasks);
  }
  state.counters["tasks"] = static_cast<double>(tasks);
}

BENCHMARK(plan_pi)
    ->ArgsProduct({{16, 18, 20}, {1, 2}})
    ->ArgNames({"x_exponent", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace roughpi

int main(int argc, char** argv) {
  roughpi::build_counting_tables();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
