// The AArch64 family of walks and its CPU check. Every AArch64 CPU has
// Advanced SIMD (NEON) with double-precision vectors and FMA, so the neon
// walk needs no feature check, on Linux, macOS and Windows alike; the scalar
// walks' popcount is CNT on any of them.
#include "tuples/walk/walk_arch.h"
#include "tuples/walk/walk_common.h"

namespace roughpi::walk_detail {

namespace {

std::int64_t neon_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  return kernel_walk(neon_rank_sum, rough_rank_words, m, v, rank_v, count);
}

}  // namespace

bool arch_cpu_runs(WalkMethod method) { return arch_has(method); }

bool arch_has(WalkMethod method) {
  return method == WalkMethod::literal || method == WalkMethod::compact || method == WalkMethod::neon;
}

const char* arch_needs(WalkMethod method) {
  return method == WalkMethod::neon ? "Advanced SIMD, every AArch64 CPU" : "";
}

RankedWalk arch_vector_walk(WalkMethod method) {
  return method == WalkMethod::neon ? neon_walk : nullptr;
}

StreamSum arch_stream(WalkMethod) { return nullptr; }

}  // namespace roughpi::walk_detail
