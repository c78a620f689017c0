// The bounds of many consecutive pair steps at once, for a three-factor
// level: for count <= max_pair_bounds consecutive rough v, the first of them
// at position `index` of the residue table after the period base `base`
// (v_0 = base + rough_residues[index]), and one bound n < 2^53, each
//   m = floor(n / v),  s = floor(sqrt(m)),
//   R(floor(m / v) + 1) and R(s + 1),
// the ranks that the pair step's closed forms and walk need. Only the
// methods that stream compute them in vectors (pair_walk.h); the others'
// pair steps take them one by one. Plain data only: the vector kernels
// include it too.
#pragma once

#include <cstdint>

namespace roughpi {

inline constexpr std::int64_t max_pair_bounds = 64;
inline constexpr std::int64_t pair_bounds_limit = std::int64_t{1} << 53;

struct PairBounds {
  alignas(64) std::int64_t v[max_pair_bounds];
  alignas(64) std::int64_t m[max_pair_bounds];
  alignas(64) std::int64_t root[max_pair_bounds];
  alignas(64) std::int64_t rank_above_quotient[max_pair_bounds];  // R(floor(m / v) + 1)
  alignas(64) std::int64_t rank_above_root[max_pair_bounds];      // R(s + 1)
};

}  // namespace roughpi
