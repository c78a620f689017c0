// The pair-step walk on a compute device (device 0 of compute_devices(),
// through DeviceWalker), in ns per walked b, for each of the kernel's
// quotients (integer, fp64, fp32), beside the best CPU walk on one thread
// over the same walks; items_per_second is walked b per second. A device
// walk is timed whole: the host cutting walks into chunks, the batches sent,
// summed and read back, the 128-bit total, in real time (the device's
// threads are not the caller's). Each case first checks that the
// device's total is the CPU walk's.
//   W1: one walk from v = 23 for m = 10^14, 10^16 and 10^18.
//   W2: sum of L(N / a, a) over rough a from 23 to cbrt(N), N = 10^14.
//   W3: the first 10^7 b of the walk from v = 23 for m = 2^63 - 1 (every m
//       past 2^53, where the double of m rounds).
// Run pinned to one core (taskset -c 1) to set the device, PoCL on the
// CPU, beside one CPU thread. Cost: the kernels are built once per quotient
// (a second or so each with PoCL); each case then runs Google Benchmark's
// usual iterations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_walk.h"
#include "walk/walk.h"
#include "support/integer_root.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

struct Walk {
  std::int64_t m, v, s, rank_v, count;
};

Walk walk(std::int64_t m, std::int64_t v, std::int64_t s) {
  const std::int64_t rank_v = compact_rank(v);
  return {m, v, s, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0};
}

std::vector<Walk> w1(std::int64_t m) { return {walk(m, 23, integer_sqrt(m))}; }

std::vector<Walk> w2(std::int64_t n) {
  std::vector<Walk> walks;
  const std::int64_t limit = integer_root(n, 3);
  for (RoughWalk a = rough_walk_start(23); a.value <= limit; rough_walk_step(a)) {
    walks.push_back(walk(n / a.value, a.value, integer_sqrt(n / a.value)));
  }
  return walks;
}

std::vector<Walk> w3(std::int64_t m) {
  return {walk(m, 23, largest_rough_at_most(23 + 10000000 * wheel_modulus_value / wheel_residue_count_value))};
}

int128 cpu_total(const std::vector<Walk>& walks) {
  const WalkKernels& kernels = walk_kernels(best_walk_method());
  int128 sum = 0;
  for (const Walk& w : walks) sum += pair_walk_sum(kernels, w.m, w.v, w.s, w.rank_v, w.count);
  return sum;
}

// One walker per quotient, built on first use and kept: building is not timed.
DeviceWalker& walker(DeviceQuotient quotient) {
  static std::unique_ptr<DeviceWalker> walkers[4];
  auto& slot = walkers[static_cast<int>(quotient)];
  if (!slot) slot = std::make_unique<DeviceWalker>(0, quotient);
  return *slot;
}

void count(benchmark::State& state, const std::vector<Walk>& walks) {
  std::int64_t b_count = 0;
  for (const Walk& w : walks) b_count += w.count;
  state.SetItemsProcessed(b_count * static_cast<std::int64_t>(state.iterations()));
  state.counters["ns_per_b"] = benchmark::Counter(
      static_cast<double>(b_count) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["b"] = static_cast<double>(b_count);
}

void run_cpu(benchmark::State& state, const std::vector<Walk>& walks) {
  for (auto _ : state) benchmark::DoNotOptimize(cpu_total(walks));
  count(state, walks);
}

void run_device(benchmark::State& state, const std::vector<Walk>& walks, DeviceQuotient quotient) {
  DeviceWalker* device = nullptr;
  try {
    device = &walker(quotient);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const auto total = [&] {
    for (const Walk& w : walks) device->add_walk(1, w.m, w.rank_v, w.count);
    return device->take_total();
  };
  if (total() != cpu_total(walks)) {
    state.SkipWithError("the device's total is not the CPU walk's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(total());
  count(state, walks);
  state.SetLabel(device->name() + ", " + device->quotient_name());
}

void register_all() {
  struct Workload {
    const char* name;
    std::vector<Walk> walks;
  };
  const std::vector<Workload> workloads = {{"W1/m=1e14", w1(100000000000000)},
                                           {"W1/m=1e16", w1(10000000000000000)},
                                           {"W1/m=1e18", w1(1000000000000000000)},
                                           {"W2/N=1e14", w2(100000000000000)},
                                           {"W3/m=2^63-1", w3(INT64_MAX)}};
  for (const Workload& workload : workloads) {
    const std::string cpu_name = std::string(workload.name) + "/cpu-" + walk_method_name(best_walk_method());
    benchmark::RegisterBenchmark(cpu_name.c_str(), [walks = workload.walks](benchmark::State& state) {
      run_cpu(state, walks);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const DeviceQuotient quotient : {DeviceQuotient::integer, DeviceQuotient::fp64, DeviceQuotient::fp32}) {
      const std::string name = std::string(workload.name) + "/device-" + device_quotient_name(quotient);
      benchmark::RegisterBenchmark(name.c_str(), [walks = workload.walks, quotient](benchmark::State& state) {
        run_device(state, walks, quotient);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  build_wheel_tables();
  prepare_counting_tables();
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
