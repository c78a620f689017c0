// Which walk runs here, and why: the one dispatch point of the pair-step
// walks. At start-up the best walk this CPU can run is chosen, by the CPU
// check of the build's instruction-set family (walk_arch.h), which on
// AArch64 also weighs the core; `--walk` may choose another that the CPU has. The chosen walk is held as a function
// pointer, so a pair step pays one indirect call and no switch.
#include <cstring>

#include "tuples/walk/pair_walk.h"
#include "tuples/walk/walk_arch.h"
#include "tuples/walk/walk_common.h"
#include "wheel/compact_rank.h"

namespace roughpi {

namespace {

using walk_detail::RankedWalk;

// The walk of a method that takes R(v) and the count; null for literal.
RankedWalk ranked_walk(WalkMethod method) {
  if (method == WalkMethod::compact) return pair_walk_sum_compact;
  return walk_detail::arch_vector_walk(method);
}

WalkMethod active_method = best_walk_method();
RankedWalk active_walk = ranked_walk(active_method);
ExternalWalk external_walk = nullptr;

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

void prepare_walk_tables() { walk_detail::arch_prepare(active_method); }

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

bool set_walk_method(WalkMethod method) {
  if (!walk_method_available(method)) return false;
  active_method = method;
  active_walk = ranked_walk(method);
  return true;
}

WalkMethod current_walk_method() { return active_method; }

std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s) {
  return pair_walk_sum_with(active_method, m, v, s);
}

void set_external_walk(ExternalWalk walk) { external_walk = walk; }

std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s, std::int64_t rank_v,
                           std::int64_t count) {
  if (external_walk != nullptr) return external_walk(m, v, s, rank_v, count);
  if (active_walk == nullptr) return pair_walk_sum_literal(m, v, s);
  return active_walk(m, v, rank_v, count);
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

bool walk_stream_enabled() {
  return walk_detail::arch_stream(active_method) != nullptr && external_walk == nullptr;
}

QueuedWalk queued_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  const walk_detail::WalkPlace place = walk_detail::place_after(v, walk_detail::rough_index_of(v, rank_v));
  return {static_cast<double>(m), static_cast<double>(place.base), place.index,
          static_cast<std::int32_t>(count)};
}

std::int64_t pair_walk_rank_sum_stream(const QueuedWalk* walks, std::int64_t n) {
  return walk_detail::arch_stream(active_method)(walks, n);
}

bool pair_bounds_enabled() {
  return walk_detail::arch_pair_bounds(active_method) != nullptr && external_walk == nullptr;
}

void compute_pair_bounds(std::int64_t n, std::int64_t base, std::int32_t index,
                         std::int64_t count, PairBounds& out) {
  walk_detail::arch_pair_bounds(active_method)(n, base, index, count, out);
}

}  // namespace roughpi
