// The x86-64 family of walks and its one CPU check:
//   avx512  needs AVX-512 F, DQ, VL, BW and VBMI and VPOPCNTDQ;
//   avx2    needs AVX2, FMA, BMI2 and POPCNT;
//   compact needs POPCNT;
//   literal runs anywhere.
// Each vector walk lives in its own file beside this one, compiled for its
// instruction set only; none of them is ever called on a CPU that lacks it,
// whatever the build machine had. The checks include the operating system's
// support for the vector state.
#include "walk/walk_arch.h"
#include "walk/walk_common.h"

namespace roughpi::walk_detail {

namespace {

std::int64_t avx2_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  return kernel_walk(avx2_rank_sum, rough_rank_words_count_low, m, v, rank_v, count);
}

std::int64_t avx512_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  return kernel_walk(avx512_rank_sum, rough_rank_words, m, v, rank_v, count);
}

// Short walks back to back through the AVX-512 pipeline (pair_walk.h).
std::int64_t avx512_stream(const QueuedWalk* walks, std::int64_t n) {
  std::int64_t batches = 0;
  for (std::int64_t j = 0; j < n; ++j) batches += (walks[j].count + 7) / 8;
  return avx512_stream_rank_sum(walks, n, batches, rough_residues, rough_rank_words);
}

void avx512_bounds(std::int64_t n, std::int64_t base, std::int32_t index, std::int64_t count,
                   PairBounds& out) {
  avx512_pair_bounds(n, base, index, count, rough_residues, rough_rank_words, out);
}

}  // namespace

bool arch_cpu_runs(WalkMethod method) {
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
    case WalkMethod::neon:
    case WalkMethod::neon_recip:
      break;
  }
  return false;
}

bool arch_has(WalkMethod method) {
  return method != WalkMethod::neon && method != WalkMethod::neon_recip;
}

const char* arch_needs(WalkMethod method) {
  switch (method) {
    case WalkMethod::compact:
      return "POPCNT";
    case WalkMethod::avx2:
      return "AVX2, FMA, BMI2";
    case WalkMethod::avx512:
      return "AVX-512 F, DQ, VL, BW, VBMI, VPOPCNTDQ";
    default:
      return "";
  }
}

WalkMethod arch_best(WalkMethod last, const char*&) { return last; }

void arch_prepare(WalkMethod) {}

RankedWalk arch_vector_walk(WalkMethod method) {
  switch (method) {
    case WalkMethod::avx2:
      return avx2_walk;
    case WalkMethod::avx512:
      return avx512_walk;
    default:
      return nullptr;
  }
}

StreamSum arch_stream(WalkMethod method) {
  return method == WalkMethod::avx512 ? avx512_stream : nullptr;
}

PairBoundsFunction arch_pair_bounds(WalkMethod method) {
  return method == WalkMethod::avx512 ? avx512_bounds : nullptr;
}

}  // namespace roughpi::walk_detail
