// Which walk runs here, and why: the one CPU check and dispatch point of the
// pair-step walks. At start-up the best walk this CPU can run is chosen:
//   avx512  needs AVX-512 F, DQ, VL, BW and VBMI and VPOPCNTDQ;
//   avx2    needs AVX2, FMA, BMI2 and POPCNT;
//   compact needs POPCNT;
//   literal runs anywhere.
// Each vector walk lives in its own file, compiled for its instruction set
// only; none of them is ever called on a CPU that lacks it, whatever the
// build machine had.
#include <cstring>

#include "tuples/walk/pair_walk.h"
#include "tuples/walk/walk_common.h"
#include "wheel/compact_rank.h"

namespace roughpi {

namespace {

bool cpu_runs(WalkMethod method) {
#if defined(__x86_64__) && defined(__GNUC__)
  // These checks include the operating system's support for the vector state.
  __builtin_cpu_init();
  const bool popcnt = __builtin_cpu_supports("popcnt");
  switch (method) {
    case WalkMethod::literal:
      return true;
    case WalkMethod::compact:
      return popcnt;
    case WalkMethod::avx2:
      return popcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
             __builtin_cpu_supports("bmi2");
    case WalkMethod::avx512:
      return popcnt && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vpopcntdq");
  }
  return false;
#else
  return method == WalkMethod::literal || method == WalkMethod::compact;
#endif
}

WalkMethod active_method = best_walk_method();
ExternalWalk external_walk = nullptr;

}  // namespace

bool walk_method_available(WalkMethod method) { return cpu_runs(method); }

bool cpu_has_popcnt() { return cpu_runs(WalkMethod::compact); }

WalkMethod best_walk_method() {
  WalkMethod best = WalkMethod::literal;
  for (WalkMethod method : all_walk_methods) {
    if (cpu_runs(method)) best = method;
  }
  return best;
}

const char* walk_method_name(WalkMethod method) {
  switch (method) {
    case WalkMethod::literal:
      return "literal";
    case WalkMethod::compact:
      return "compact";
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
  return true;
}

WalkMethod current_walk_method() { return active_method; }

std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s) {
  if (active_method == WalkMethod::literal) return pair_walk_sum_literal(m, v, s);
  const std::int64_t rank_v = compact_rank(v);
  return pair_walk_sum(m, v, s, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0);
}

void set_external_walk(ExternalWalk walk) { external_walk = walk; }

std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s, std::int64_t rank_v,
                           std::int64_t count) {
  if (external_walk != nullptr) return external_walk(m, v, s, rank_v, count);
  switch (active_method) {
    case WalkMethod::avx512:
      return pair_walk_sum_avx512(m, v, rank_v, count);
    case WalkMethod::avx2:
      return pair_walk_sum_avx2(m, v, rank_v, count);
    case WalkMethod::compact:
      return pair_walk_sum_compact(m, v, rank_v, count);
    case WalkMethod::literal:
      break;
  }
  return pair_walk_sum_literal(m, v, s);
}

std::int64_t pair_walk_sum_avx2(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                std::int64_t count) {
  return walk_detail::kernel_walk(walk_detail::avx2_rank_sum, rough_rank_words_count_low, m, v, rank_v, count);
}

std::int64_t pair_walk_sum_avx512(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                  std::int64_t count) {
  return walk_detail::kernel_walk(walk_detail::avx512_rank_sum, rough_rank_words, m, v, rank_v, count);
}

bool walk_stream_enabled() { return active_method == WalkMethod::avx512 && external_walk == nullptr; }

std::int64_t pair_walk_sum_stream(const QueuedWalk* walks, std::int64_t n) {
  using namespace walk_detail;
  StreamWalk stream[max_stream_walks];
  std::int64_t batches = 0, correction = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const QueuedWalk& walk = walks[j];
    // As in kernel_walk: v's rough index, then the walk starts one past it.
    std::int32_t i = static_cast<std::int32_t>(walk.rank_v - (walk.v / M) * phi);
    std::int64_t base = walk.v - rough_residues[i];
    if (++i == phi) {
      i = 0;
      base += M;
    }
    stream[j] = {static_cast<double>(walk.m), static_cast<double>(base), i,
                 static_cast<std::int32_t>(walk.count)};
    batches += (walk.count + 7) / 8;
    // walk_result's terms, for this walk's count and R(v).
    correction += walk.count * (walk.rank_v + 2) + walk.count * (walk.count - 1) / 2;
  }
  return avx512_stream_rank_sum(stream, n, batches, rough_residues, rough_rank_words) - correction;
}

std::int64_t pair_walk_sum_avx2(std::int64_t m, std::int64_t v, std::int64_t s) {
  const std::int64_t rank_v = compact_rank(v);
  return pair_walk_sum_avx2(m, v, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0);
}

std::int64_t pair_walk_sum_avx512(std::int64_t m, std::int64_t v, std::int64_t s) {
  const std::int64_t rank_v = compact_rank(v);
  return pair_walk_sum_avx512(m, v, rank_v, s > v ? compact_rank(s + 1) - rank_v - 1 : 0);
}

}  // namespace roughpi
