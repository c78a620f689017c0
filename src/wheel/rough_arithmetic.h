// Constant-time arithmetic on rough numbers anywhere in the signed 64-bit
// range, from the wheel tables.
//
// With R(X) = number of rough n, 1 <= n < X, and every M consecutive integers
// holding exactly phi rough ones:  R(X) = floor(X / M) * phi + R(X mod M).
// The range count is R(b + 1) - R(a): two remainders, one division, two table
// reads. The rough walk steps from a rough value to the next by one table read
// and one addition. Neither writes anything.
//
// Each question has two forms that give the same answers: from rough_prefix
// and rough_gaps (the full tables, 77.6 MB; roughpi-bench and the literal walk
// read them), and from the compact rank words and rough_residues (8 MB, all
// that roughpi builds for its other walks). rough_arithmetic_reads_prefix
// picks one; the choice is fixed before a count starts, so its branch is
// always predicted.
#pragma once

#include <cstdint>

#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

// Number of rough n with a <= n <= b, for a >= 0 and -1 <= b <= 2^63 - 2.
// Empty and reversed ranges give R(b + 1) - R(a), unclamped: (24, 22) is -1.
// No intermediate value overflows: the quotient is at most 950,893,485,962
// and times phi stays below 2^63.
inline std::int64_t count_rough_in_range_prefix(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t M = wheel_modulus_value;
  const std::int64_t b1 = b + 1;
  const std::int64_t ra = a % M;
  const std::int64_t rb = b1 % M;
  const std::int64_t q = ((b1 - rb) - (a - ra)) / M;  // exact: both are multiples of M
  return q * wheel_residue_count_value + wheel.rough_prefix[rb] - wheel.rough_prefix[ra];
}

inline std::int64_t count_rough_in_range_compact(std::int64_t a, std::int64_t b) {
  return compact_rank(b + 1) - compact_rank(a);
}

inline std::int64_t count_rough_in_range(std::int64_t a, std::int64_t b) {
  return rough_arithmetic_reads_prefix.load(std::memory_order_acquire) ? count_rough_in_range_prefix(a, b)
                                       : count_rough_in_range_compact(a, b);
}

// Rough index of a rough value v >= 1: the position of its residue among the
// rough residues, 0 for residue 1. That is R(v mod M).
inline std::int32_t rough_index(std::int64_t v) {
  const std::int64_t r = v % wheel_modulus_value;
  return rough_arithmetic_reads_prefix.load(std::memory_order_acquire) ? wheel.rough_prefix[r]
                                       : static_cast<std::int32_t>(compact_rank_of_residue(r));
}

// The largest rough number at or below t, for t >= 1 (1 itself is rough).
// From the prefix table: steps down from t's residue to the first one at which
// rough_prefix rises; the gaps between rough numbers are short (at most 34).
inline std::int64_t largest_rough_at_most_prefix(std::int64_t t) {
  constexpr std::int64_t M = wheel_modulus_value;
  std::int64_t r = t % M;
  std::int64_t base = t - r;
  while (wheel.rough_prefix[r + 1] == wheel.rough_prefix[r]) {
    if (r == 0) {  // residue 0 is never rough; M - 1 is
      r = M - 1;
      base -= M;
    } else {
      --r;
    }
  }
  return base + r;
}

// From the compact tables: the rough residues at or below t's residue r are
// the first R(r + 1) (r + 1 <= M is in the rank table's range); none when
// r = 0, and then it is the previous period's M - 1.
inline std::int64_t largest_rough_at_most_compact(std::int64_t t) {
  constexpr std::int64_t M = wheel_modulus_value;
  const std::int64_t r = t % M;
  const std::int64_t at_or_below = compact_rank_of_residue(r + 1);
  return at_or_below == 0 ? t - 1 : t - r + rough_residues[at_or_below - 1];
}

inline std::int64_t largest_rough_at_most(std::int64_t t) {
  return rough_arithmetic_reads_prefix.load(std::memory_order_acquire) ? largest_rough_at_most_prefix(t)
                                       : largest_rough_at_most_compact(t);
}

// A walk position: a rough value and its rough index. Callers keep it in
// locals, take rough_index once at the start and afterwards only step.
struct RoughWalk {
  std::int64_t value;
  std::int32_t index;
};

inline RoughWalk rough_walk_start(std::int64_t rough_value) {
  return {rough_value, rough_index(rough_value)};
}

// One step: the gap is read at the index before it advances; from residue
// M - 1 the wrap gap 2 leads to residue 1 and the index returns to 0. Without
// rough_gaps the gap is the difference of two neighbouring residues: entry
// phi is M + 1, so the wrap gap comes out as 2 there too.
inline void rough_walk_step(RoughWalk& w) {
  if (rough_arithmetic_reads_prefix.load(std::memory_order_acquire)) {
    w.value += wheel.rough_gaps[w.index];
  } else {
    w.value += rough_residues[w.index + 1] - rough_residues[w.index];
  }
  ++w.index;
  if (w.index >= wheel_residue_count_value) w.index = 0;
}

}  // namespace roughpi
