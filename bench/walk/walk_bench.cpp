// The pair-step walk, in ns per visited b, for every walk this build has
// (pair_walk.h: the scalar walks and those of the build's instruction-set
// family; one the CPU lacks is reported skipped), and the 128-bit walk.
// Each walk is the product's own, run through pair_walk_sum_with; earlier
// versions of a walk are measured against this one by bench/compare.sh,
// which builds a baseline commit beside the work tree.
//   W1: one walk from v = 23 for m = 10^14, 10^16 and 10^18 (1, 10 and 100
//       periods of the wheel: the residue table is read through 1, 10 and
//       100 times).
//   W2: sum of L(N / a, a) over rough a from 23 to cbrt(N), for N = 10^14 and
//       10^15: many walks of every length, as the three-factor level makes.
//   W3: the first 10^7 b of the walk from v = 23 for m = 2^63 - 1, 2^64 + 1,
//       10^20 and 10^22: the 128-bit walk ("wide"), which pair bounds from
//       2^63 on take, beside the 64-bit walks where m allows them.
//   W4: one band of the walk for m = 10^14, b from 0.002 to 0.05, 0.13 to
//       0.17 and 0.5 to 1 times sqrt(m): where the AVX-512 kernel reads each
//       batch's words one by one, where its word window begins to hold, and
//       where it holds for every batch.
//   W5: short walks, as three-factor levels queue them: among W2's walks,
//       those of at most 1024 b for N = 10^12 (490 b per walk on average),
//       and of at most 128 and 32 b for N = 10^14 (65 and 17). Besides the
//       walks one by one, "NAME-stream" runs them as the pair step does,
//       max_stream_walks at a time through one pipeline, for each walk that
//       streams; set beside W1, it shows what a short walk costs per b more
//       than a long one.
//   W6: the walks of whole tuple counts, D_6(10^14) and D_7(10^15), that
//       the pair step streams (1 to max_stream_walk_count b), in the order
//       the count's three-factor levels queue them: the short walks of deep
//       k as they come, run one by one and as streams; and D_7(10^15)'s
//       walks each cut or stretched to 48 b, so that no batch is partly
//       empty and each walk ends where the branch predictor expects, and
//       each stretched to whole batches ("whole": no batch partly empty,
//       the walks' ends as irregular as the count's).
// "wide" also runs W1 and W2, where the 64-bit walks could take them.
// Cost: the workloads are built once at start (W6's enumeration takes a few
// seconds); each case then runs Google Benchmark's usual iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/integer_root.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

struct Walk {
  int128 m;
  std::int64_t v, s, visited;
};

std::int64_t visited(std::int64_t v, std::int64_t s) {
  return s > v ? count_rough_in_range(v + 1, s) : 0;
}

std::vector<Walk> w1(std::int64_t m) {
  const std::int64_t s = integer_sqrt(m);
  return {{m, 23, s, visited(23, s)}};
}

std::vector<Walk> w4(std::int64_t m, double from, double to) {
  const auto root = static_cast<double>(integer_sqrt(m));
  const std::int64_t v = largest_rough_at_most(std::max<std::int64_t>(23, static_cast<std::int64_t>(from * root)));
  const auto s = static_cast<std::int64_t>(to * root);
  return {{m, v, s, visited(v, s)}};
}

std::vector<Walk> w3(int128 m) {
  const std::int64_t s = largest_rough_at_most(23 + 10000000 * wheel_modulus_value / wheel_residue_count_value);
  return {{m, 23, s, visited(23, s)}};
}

std::vector<Walk> w2(std::int64_t n) {
  std::vector<Walk> walks;
  const std::int64_t limit = integer_root(n, 3);
  for (RoughWalk a = rough_walk_start(23); a.value <= limit; rough_walk_step(a)) {
    const std::int64_t m = n / a.value;
    const std::int64_t s = integer_sqrt(m);
    walks.push_back({m, a.value, s, visited(a.value, s)});
  }
  return walks;
}

// The walks of D_k(y)'s three-factor levels in the order the count queues
// them: the levels tried as the count tries them (factor_levels.h), each
// level (n, a) walking from every rough v with a <= v <= cbrt(n), m = n / v.
void collect_level(std::int64_t n, std::int64_t a, std::int32_t j, std::vector<Walk>& walks) {
  const std::int64_t limit = integer_root(n, j);
  for (RoughWalk v = rough_walk_start(a); v.value <= limit; rough_walk_step(v)) {
    if (j > 3) {
      collect_level(n / v.value, v.value, j - 1, walks);
      continue;
    }
    const std::int64_t m = n / v.value;
    const std::int64_t s = integer_sqrt(m);
    walks.push_back({m, v.value, s, visited(v.value, s)});
  }
}

// Those walks of D_k(y) the pair step streams: 1 to max_stream_walk_count b.
std::vector<Walk> w6(std::int64_t y, std::int32_t k) {
  std::vector<Walk> all, walks;
  collect_level(y, 23, k, all);
  for (const Walk& w : all) {
    if (w.visited >= 1 && w.visited <= max_stream_walk_count) walks.push_back(w);
  }
  return walks;
}

// The same walks each cut or stretched to `fixed` b (the next rough numbers
// after v), or with fixed = 0 stretched to a whole number of batches: every
// batch full, and with a fixed length the switch to the next walk
// predictable, for telling the cost of the partly empty last batches and of
// the switch's mispredictions apart from the rest of what a short walk costs.
std::vector<Walk> w6_even(std::int64_t y, std::int32_t k, std::int64_t fixed) {
  std::vector<Walk> walks;
  for (Walk w : w6(y, k)) {
    const std::int64_t length = fixed > 0 ? fixed : (w.visited + 7) / 8 * 8;
    RoughWalk b = rough_walk_start(w.v);
    for (std::int64_t i = 0; i < length; ++i) rough_walk_step(b);
    w.s = b.value;
    w.visited = length;
    walks.push_back(w);
  }
  return walks;
}

std::vector<Walk> w5(std::int64_t n, std::int64_t longest) {
  std::vector<Walk> walks;
  for (const Walk& w : w2(n)) {
    if (w.visited >= 1 && w.visited <= longest) walks.push_back(w);
  }
  return walks;
}

// The walks queued in the form the stream reads, max_stream_walks at a time,
// through the stream of `method`; the sum of their L(m, v).
void run_streams(benchmark::State& state, const std::vector<Walk>& walks, WalkMethod method) {
  if (!walk_method_available(method) || walk_kernels(method).stream == nullptr) {
    state.SkipWithError("this walk does not stream on this CPU");
    return;
  }
  const WalkKernels& kernels = walk_kernels(method);
  std::vector<QueuedWalk> queued;
  std::int64_t offsets = 0, b_count = 0, batches = 0;
  for (const Walk& w : walks) {
    const std::int64_t rank_v = compact_rank(w.v);
    queued.push_back(queued_walk(static_cast<std::int64_t>(w.m), w.v, rank_v, w.visited));
    offsets += queued_walk_offset(rank_v, w.visited);
    b_count += w.visited;
    batches += (w.visited + 7) / 8;
  }
  const auto n = static_cast<std::int64_t>(queued.size());
  std::int64_t expected = 0, streamed = -offsets;
  for (const Walk& w : walks) {
    expected += pair_walk_sum_literal(static_cast<std::int64_t>(w.m), w.v, w.s);
  }
  for (std::int64_t j = 0; j < n; j += max_stream_walks) {
    streamed += pair_walk_rank_sum_stream(kernels, queued.data() + j, std::min(max_stream_walks, n - j));
  }
  if (streamed != expected) {
    state.SkipWithError("the streams' sum differs from the literal walk's");
    return;
  }
  for (auto _ : state) {
    std::int64_t sum = -offsets;
    for (std::int64_t j = 0; j < n; j += max_stream_walks) {
      sum += pair_walk_rank_sum_stream(kernels, queued.data() + j, std::min(max_stream_walks, n - j));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_b"] = benchmark::Counter(
      static_cast<double>(b_count) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["b"] = static_cast<double>(b_count);
  state.counters["b_per_walk"] = static_cast<double>(b_count) / static_cast<double>(n);
  // The share of the batches' lanes that hold a b (the rest are masked out).
  state.counters["lanes_used"] = static_cast<double>(b_count) / static_cast<double>(8 * batches);
}

// A walk of the build (nullopt: the 128-bit walk, which takes every m); the
// 64-bit walks take m below 2^63 only.
void run(benchmark::State& state, const std::vector<Walk>& walks, std::optional<WalkMethod> method) {
  if (method && !walk_method_available(*method)) {
    state.SkipWithError((std::string("this CPU lacks ") + walk_method_needs(*method)).c_str());
    return;
  }
  std::int64_t b_count = 0;
  for (const Walk& w : walks) b_count += w.visited;
  for (auto _ : state) {
    int128 sum = 0;
    for (const Walk& w : walks) {
      sum += method ? pair_walk_sum_with(*method, static_cast<std::int64_t>(w.m), w.v, w.s)
                    : pair_walk_sum_wide(w.m, w.v, w.s);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_b"] = benchmark::Counter(
      static_cast<double>(b_count) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["b"] = static_cast<double>(b_count);
}

void register_all() {
  struct Workload {
    const char* name;
    std::vector<Walk> walks;
    bool streamed = false;  // also run as walk streams
  };
  const int128 two64 = int128{1} << 64;
  std::vector<Workload> workloads = {{"W1/m=1e14", w1(100000000000000)},
                                     {"W1/m=1e16", w1(10000000000000000)},
                                     {"W1/m=1e18", w1(1000000000000000000)},
                                     {"W2/N=1e14", w2(100000000000000)},
                                     {"W2/N=1e15", w2(1000000000000000)},
                                     {"W3/m=2^63-1", w3(INT64_MAX)},
                                     {"W3/m=2^64+1", w3(two64 + 1)},
                                     {"W3/m=1e20", w3(wide_power_of_ten(20))},
                                     {"W3/m=1e22", w3(wide_power_of_ten(22))},
                                     {"W4/m=1e14/b=0.002-0.05", w4(100000000000000, 0.002, 0.05)},
                                     {"W4/m=1e14/b=0.13-0.17", w4(100000000000000, 0.13, 0.17)},
                                     {"W4/m=1e14/b=0.5-1", w4(100000000000000, 0.5, 1.0)},
                                     {"W5/N=1e12/b<=1024", w5(1000000000000, 1024), true},
                                     {"W5/N=1e14/b<=128", w5(100000000000000, 128), true},
                                     {"W5/N=1e14/b<=32", w5(100000000000000, 32), true},
                                     {"W6/D6(1e14)", w6(100000000000000, 6), true},
                                     {"W6/D7(1e15)", w6(1000000000000000, 7), true},
                                     {"W6/D7(1e15)/b=48", w6_even(1000000000000000, 7, 48), true},
                                     {"W6/D7(1e15)/whole", w6_even(1000000000000000, 7, 0), true}};
  // Every walk of this build, the ones this CPU lacks included (they report
  // themselves skipped), then the 128-bit walk.
  std::vector<std::optional<WalkMethod>> methods;
  for (const WalkMethod method : all_walk_methods) {
    if (walk_method_built(method)) methods.emplace_back(method);
  }
  methods.emplace_back(std::nullopt);
  // Which walks stream is known only from the CPU.
  std::vector<WalkMethod> streaming;
  for (const WalkMethod method : all_walk_methods) {
    if (walk_method_built(method) && walk_method_available(method) && walk_kernels(method).stream != nullptr) {
      streaming.push_back(method);
    }
  }
  for (const Workload& workload : workloads) {
    int128 largest = 0;
    for (const Walk& w : workload.walks) largest = std::max(largest, w.m);
    for (const std::optional<WalkMethod>& method : methods) {
      if (method && largest > INT64_MAX) continue;
      const std::string name =
          std::string(workload.name) + "/" + (method ? walk_method_name(*method) : "wide");
      benchmark::RegisterBenchmark(name.c_str(), [walks = workload.walks, method](
                                                     benchmark::State& state) {
        run(state, walks, method);
      })->Unit(benchmark::kMillisecond);
    }
    if (!workload.streamed) continue;
    for (const WalkMethod method : streaming) {
      const std::string name = std::string(workload.name) + "/" + walk_method_name(method) + "-stream";
      benchmark::RegisterBenchmark(name.c_str(), [walks = workload.walks, method](
                                                     benchmark::State& state) {
        run_streams(state, walks, method);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  build_wheel_tables();
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
