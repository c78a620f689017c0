// Scalar pieces shared by the fast walks' entry points (walk_scalar.cpp,
// walk_dispatch.cpp); never included by a kernel file.
#pragma once

#include <cmath>
#include <cstdint>

#include "walk/walk_kernels.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi::walk_detail {

// Walks the b from position (prev, i) by integer division while b <= limit and
// at most `count` times; adds R(m/b + 1) to rank_sum and returns how many b it
// took. prev and i advance with it. gap(i) is the distance from the i-th rough
// residue to the next rough number.
template <typename Gap>
inline std::int64_t walk_small_b(std::int64_t m, std::int64_t limit, std::int64_t count,
                                 std::int64_t& prev, std::int32_t& i, std::int64_t& rank_sum,
                                 Gap gap) {
  std::int64_t n = 0;
  for (std::int64_t b = prev + gap(i); n < count && b <= limit; b = prev + gap(i)) {
    rank_sum += compact_rank(m / b + 1);
    ++n;
    prev = b;
    if (++i == phi) i = 0;
  }
  return n;
}

// The gaps from rough_gaps when the full tables are built, as roughpi-bench
// has always walked; otherwise from neighbouring rough residues (entry phi is
// M + 1, so the wrap gap is 2 as well). The choice is made once per walk.
inline std::int64_t walk_small_b(std::int64_t m, std::int64_t limit, std::int64_t count,
                                 std::int64_t& prev, std::int32_t& i, std::int64_t& rank_sum) {
  if (rough_arithmetic_reads_prefix.load(std::memory_order_acquire)) {
    const std::int32_t* gaps = wheel.rough_gaps;
    return walk_small_b(m, limit, count, prev, i, rank_sum,
                        [gaps](std::int32_t j) { return gaps[j]; });
  }
  const std::int32_t* residues = rough_residues;
  return walk_small_b(m, limit, count, prev, i, rank_sum,
                      [residues](std::int32_t j) { return residues[j + 1] - residues[j]; });
}

// Rough v's index in the residue table: R(v) = floor(v / M) * phi + index.
inline std::int32_t rough_index_of(std::int64_t v, std::int64_t rank_v) {
  return static_cast<std::int32_t>(rank_v - (v / M) * phi);
}

// Where a walk resumes after the rough number prev, whose residue index is
// i: the next one is base + rough_residues[index], base a multiple of M.
struct WalkPlace {
  std::int64_t base;
  std::int32_t index;
};

inline WalkPlace place_after(std::int64_t prev, std::int32_t i) {
  WalkPlace place{prev - rough_residues[i], i + 1};
  if (place.index == phi) {
    place.index = 0;
    place.base += M;
  }
  return place;
}

// The sum of (R(m/b + 1) - R(b) - 1) over n walked b, from the sum of the
// first ranks: R(b) = R(v) + 1 + j for the j-th b.
inline std::int64_t walk_result(std::int64_t rank_sum, std::int64_t n, std::int64_t rank_v) {
  return rank_sum - n * (rank_v + 2) - n * (n - 1) / 2;
}

using Kernel = std::int64_t (*)(const KernelWalk&);

// The fast walks' common frame: the b up to m >> 51 by integer division (none
// below m = 2^51), the rest by the kernel; L(m, v) from R(v) and the count
// of b in (v, s]. `reciprocals` is for the kernels that read them.
inline std::int64_t kernel_walk(Kernel kernel, const std::uint64_t* words, std::int64_t m,
                                std::int64_t v, std::int64_t rank_v, std::int64_t count,
                                const double* reciprocals = nullptr) {
  if (count <= 0) return 0;
  std::int32_t i = rough_index_of(v, rank_v);
  std::int64_t prev = v, rank_sum = 0;
  std::int64_t n = 0;
  if (m >= exact_double_limit) n = walk_small_b(m, m >> exact_quotient_bits, count, prev, i, rank_sum);
  if (n < count) {
    KernelWalk walk;
    walk.m = m;
    const WalkPlace place = place_after(prev, i);
    walk.base = place.base;
    walk.index = place.index;
    walk.count = count - n;
    walk.residues = rough_residues;
    walk.words = words;
    walk.reciprocals = reciprocals;
    // The kernel's b up to sqrt(m / far_bound_divisor), estimated from the
    // rough numbers' share phi / M: the value is a hint that never changes the
    // sum, so no division, integer root or rank is spent on it.
    const double far = (std::sqrt(static_cast<double>(m) * (1.0 / far_bound_divisor)) -
                        static_cast<double>(prev)) *
                       (static_cast<double>(phi) / M);
    const std::int64_t far_b = far > 0 ? static_cast<std::int64_t>(far) : 0;
    walk.far_batches = (far_b < walk.count ? far_b : walk.count) / 8;
    rank_sum += kernel(walk);
  }
  return walk_result(rank_sum, count, rank_v);
}

}  // namespace roughpi::walk_detail
