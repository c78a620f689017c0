// Which walk runs here, and why: the one dispatch point of the pair-step
// walks. The best walk this CPU can run is found by the CPU check of the
// build's instruction-set family (walk_arch.h), which on AArch64 also weighs
// the core; a count may ask for another that the CPU has. Each walk's
// kernels are one constant record of function pointers, handed to the pair
// steps in the count's working record: no walk state is global or mutable.
// The tables are built once per process under std::call_once, so counts
// started on several threads at once build them once and all read them
// complete.
#include <cstring>
#include <mutex>

#include "roughpi/error.hpp"
#include "walk/pair_walk.h"
#include "walk/walk_arch.h"
#include "walk/walk_common.h"
#include "wheel/compact_rank.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

namespace {

using walk_detail::RankedWalk;

// The walk of a method that takes R(v) and the count; null for literal.
RankedWalk ranked_walk(WalkMethod method) {
  if (method == WalkMethod::compact) return pair_walk_sum_compact;
  return walk_detail::arch_vector_walk(method);
}

constexpr std::size_t method_count = sizeof all_walk_methods / sizeof all_walk_methods[0];

// Every method's kernels, null where the family has none; filled once.
struct KernelTable {
  WalkKernels kernels[method_count];
  KernelTable() {
    for (std::size_t i = 0; i < method_count; ++i) {
      const WalkMethod method = all_walk_methods[i];
      kernels[i] = {method, ranked_walk(method), walk_detail::arch_stream(method),
                    walk_detail::arch_pair_bounds(method)};
    }
  }
};

const KernelTable& kernel_table() {
  static const KernelTable table;
  return table;
}

std::once_flag wheel_tables_once;
std::once_flag walk_tables_once[method_count];

}  // namespace

bool walk_method_available(WalkMethod method) { return walk_detail::arch_cpu_runs(method); }

bool walk_method_built(WalkMethod method) { return walk_detail::arch_has(method); }

const char* walk_method_needs(WalkMethod method) { return walk_detail::arch_needs(method); }

bool cpu_has_popcnt() { return walk_detail::arch_cpu_runs(WalkMethod::compact); }

WalkMethod best_walk_method() {
  WalkMethod last = WalkMethod::literal;
  for (WalkMethod method : all_walk_methods) {
    if (walk_detail::arch_cpu_runs(method)) last = method;
  }
  const char* core = "";
  return walk_detail::arch_best(last, core);
}

const char* best_walk_core() {
  const char* core = "";
  walk_detail::arch_best(WalkMethod::literal, core);
  return core;
}

const WalkKernels& walk_kernels(WalkMethod method) {
  if (!walk_method_available(method)) {
    throw error(std::string("this CPU cannot run the walk '") + walk_method_name(method) + "'");
  }
  return kernel_table().kernels[static_cast<std::size_t>(method)];
}

const WalkKernels& default_walk_kernels() {
  static const WalkKernels& chosen = walk_kernels(best_walk_method());
  return chosen;
}

void prepare_walk(WalkMethod method) {
  const WalkKernels& kernels = walk_kernels(method);
  // The literal walk is the reference defined by its reads of rough_prefix,
  // so it has the full tables; every other walk, and all the rest of a
  // count, reads only the counting tables.
  if (method == WalkMethod::literal) std::call_once(wheel_tables_once, build_wheel_tables);
  prepare_counting_tables();
  std::call_once(walk_tables_once[static_cast<std::size_t>(kernels.method)],
                 [&] { walk_detail::arch_prepare(kernels.method); });
}

void prepare_wheel_tables() {
  std::call_once(wheel_tables_once, build_wheel_tables);
  prepare_counting_tables();
}

const char* walk_method_name(WalkMethod method) {
  switch (method) {
    case WalkMethod::literal:
      return "literal";
    case WalkMethod::compact:
      return "compact";
    case WalkMethod::neon:
      return "neon";
    case WalkMethod::neon_recip:
      return "neon-recip";
    case WalkMethod::avx2:
      return "avx2";
    case WalkMethod::avx512:
      return "avx512";
  }
  return "unknown";
}

bool walk_method_from_name(const char* name, WalkMethod& method) {
  for (WalkMethod candidate : all_walk_methods) {
    if (std::strcmp(name, walk_method_name(candidate)) == 0) {
      method = candidate;
      return true;
    }
  }
  return false;
}

std::int64_t pair_walk_sum(const WalkKernels& walk, std::int64_t m, std::int64_t v, std::int64_t s) {
  return pair_walk_sum_with(walk.method, m, v, s);
}

std::int64_t pair_walk_sum(const WalkKernels& walk, std::int64_t m, std::int64_t v, std::int64_t s,
                           std::int64_t rank_v, std::int64_t count) {
  if (walk.ranked == nullptr) return pair_walk_sum_literal(m, v, s);
  return walk.ranked(m, v, rank_v, count);
}

std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v, std::int64_t s) {
  if (method == WalkMethod::literal) return pair_walk_sum_literal(m, v, s);
  const std::int64_t rank_v = compact_rank(v);
  return pair_walk_sum_with(method, m, v, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0);
}

std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v,
                                std::int64_t rank_v, std::int64_t count) {
  return ranked_walk(method)(m, v, rank_v, count);
}

QueuedWalk queued_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  const walk_detail::WalkPlace place = walk_detail::place_after(v, walk_detail::rough_index_of(v, rank_v));
  return {static_cast<double>(m), static_cast<double>(place.base), place.index,
          static_cast<std::int32_t>(count)};
}

std::int64_t pair_walk_rank_sum_stream(const WalkKernels& walk, const QueuedWalk* walks, std::int64_t n) {
  return walk.stream(walks, n);
}

void compute_pair_bounds(const WalkKernels& walk, std::int64_t n, std::int64_t base, std::int32_t index,
                         std::int64_t count, PairBounds& out) {
  walk.pair_bounds(n, base, index, count, out);
}

}  // namespace roughpi
