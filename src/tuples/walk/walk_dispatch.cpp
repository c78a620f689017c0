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
#include "wheel/rough_residues.h"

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

namespace {

using walk_detail::KernelWalk;
using Kernel = std::int64_t (*)(const KernelWalk&);

// The fast walks' common frame: the b up to m >> 51 by integer division (none
// below m = 2^51), the rest by the kernel, whose rank sum counts R(m/b + 1).
std::int64_t kernel_walk(Kernel kernel, std::int64_t m, std::int64_t v, std::int64_t rank_v,
                         std::int64_t count) {
  using namespace walk_detail;
  if (count <= 0) return 0;
  // v is rough, so R(v) = periods * phi + its rough index.
  std::int32_t i = static_cast<std::int32_t>(rank_v - (v / M) * phi);
  std::int64_t prev = v, rank_sum = 0;
  std::int64_t n = 0;
  if (m >= exact_double_limit) n = walk_small_b(m, m >> exact_quotient_bits, count, prev, i, rank_sum);
  if (n < count) {
    KernelWalk walk;
    walk.m = m;
    walk.base = prev - rough_residues[i];  // prev = base + its residue
    walk.index = i + 1;
    if (walk.index == phi) {
      walk.index = 0;
      walk.base += M;
    }
    walk.count = count - n;
    walk.residues = rough_residues;
    walk.words = rough_rank_words;
    rank_sum += kernel(walk);
  }
  return walk_result(rank_sum, count, rank_v);
}

}  // namespace

std::int64_t pair_walk_sum_avx2(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                std::int64_t count) {
  return kernel_walk(walk_detail::avx2_rank_sum, m, v, rank_v, count);
}

std::int64_t pair_walk_sum_avx512(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                  std::int64_t count) {
  return kernel_walk(walk_detail::avx512_rank_sum, m, v, rank_v, count);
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
