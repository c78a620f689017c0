// The vector kernels of the fast walks and the constants they share. Each
// kernel file is compiled for its own instruction set, so this header holds
// only plain data and declarations: an inline function defined here and
// compiled into a kernel could be linked into code that runs on any CPU.
//
// A kernel sums R'(floor(m / b)) over `count` consecutive rough b, where
// R'(q) = number of rough n <= q = R(q + 1): with q = P * M + r,
//   R'(q) = P * phi + R'(r),
//   R'(r) = high(word) + popcount of the word's candidate flags at or below
//           r's offset in its 120-wide span (wheel/compact_rank.h).
// R'(M) = phi too, so a period count one short with r = M in place of 0
// gives the same rank.
#pragma once

#include <cstdint>

#include "walk/pair_bounds.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/wheel_tables.h"

namespace roughpi::walk_detail {

inline constexpr std::int64_t M = wheel_modulus_value;
inline constexpr std::int64_t phi = wheel_residue_count_value;

// The kernels take b with b <= m >> exact_quotient_bits from the caller's
// integer division (only pair bounds m >= 2^51 have any): above it
// m / b < 2^51, where the quotient errors are bounded as each kernel states.
inline constexpr int exact_quotient_bits = 51;
// Pair bounds below this are exact doubles.
inline constexpr std::int64_t exact_double_limit = std::int64_t{1} << 53;
// Below this every m and b <= sqrt(m) < 2^27 have m + b < 2^53, and then
// m / b rounded to nearest never reaches q + 1 = floor(m / b) + 1 from below:
// that would need (q + 1) - m / b = d / b (d >= 1 an integer) within half a
// spacing of doubles at q + 1, at most (q + 1) 2^-53, so (q + 1) b >= 2^53,
// while (q + 1) b = m + d <= m + b. So its floor is exactly q.
inline constexpr std::int64_t rounded_quotient_limit =
    (std::int64_t{1} << 53) - (std::int64_t{1} << 27);

// A residue r = 120 w + o, 0 <= r <= M, is located by one floor:
//   floor(r * 16/15) = 128 w + j,  j = floor(16 o / 15) in 0..127,
// so w = that >> 7, and j tells the offsets o apart (16/15 > 1 keeps distinct
// o distinct). The multiplier is 16/15 rounded up: where 16 o / 15 is an
// integer the floor must not fall short, and elsewhere it is at least 1/15
// below the next integer, far more than any rounding here (< 2^-26 for
// r < 2^24) can cover.
inline constexpr int locate_shift = 7;
inline constexpr std::uint32_t locate_mask = 127;
inline constexpr double sixteen_fifteenths_up = 0x1.1111111111112p+0;  // 16/15 rounded up
inline constexpr double inv_modulus_down = 0x1.bacb563f14d46p-24;      // 1/M rounded down
inline constexpr double inv_modulus_nearest = 1.0 / static_cast<double>(M);
static_assert(wheel_modulus_value < (1 << 24), "residues must stay below 2^24");

struct LocateTable {
  std::uint8_t entry[128];
};

// Entry j: how many of a word's 32 candidates lie at or below offset o.
constexpr LocateTable make_candidates_at_or_below() {
  LocateTable table{};
  for (std::int32_t o = 0; o < rank_span; ++o) {
    std::int32_t count = 8 * (o / 30);
    for (std::int32_t c : rank_candidate_offsets) count += (c <= o % 30);
    table.entry[16 * o / 15] = static_cast<std::uint8_t>(count);
  }
  return table;
}
alignas(64) inline constexpr LocateTable candidates_at_or_below = make_candidates_at_or_below();

// 64 - that count: a left shift of a rank word by it keeps exactly the flags
// at or below o (a vector shift by 64 keeps none).
constexpr LocateTable make_shift_at_or_below() {
  LocateTable table{};
  for (int j = 0; j < 128; ++j) {
    table.entry[j] = static_cast<std::uint8_t>(64 - candidates_at_or_below.entry[j]);
  }
  return table;
}
alignas(64) inline constexpr LocateTable shift_at_or_below = make_shift_at_or_below();

struct MaskTable {
  std::uint64_t entry[128];
};

// Entry j: the flags a rank counts in a word of rough_rank_words_count_low
// (its high half), for scalar code: one AND with a table entry.
constexpr MaskTable make_high_flags_at_or_below() {
  MaskTable table{};
  for (int j = 0; j < 128; ++j) {
    table.entry[j] = ((std::uint64_t{1} << candidates_at_or_below.entry[j]) - 1) << 32;
  }
  return table;
}
alignas(64) inline constexpr MaskTable high_flags_at_or_below = make_high_flags_at_or_below();

// The b are base + rough_residues[index + j] for j = 0..count-1, the index
// wrapping to 0 (and base growing by M) at phi.
struct KernelWalk {
  std::int64_t m;
  std::int64_t base;  // a multiple of M
  std::int32_t index;  // 0 <= index < phi
  std::int64_t count;  // >= 1; for m >= 2^53 every b exceeds m >> exact_quotient_bits
  const std::int32_t* residues;  // rough_residues
  const std::uint64_t* words;    // rough_rank_words, or rough_rank_words_count_low (avx2)
  // 1 / rough_residues[i] rounded to nearest, for the same i (neon-recip);
  // null for the other kernels.
  const double* reciprocals;
  // How many whole batches from the start have every b at or below
  // floor(sqrt(m / far_bound_divisor)) (the AVX-512 kernel reads their words
  // one by one, without trying the window); a hint only: any value from 0
  // to the number of batches gives the same sum.
  std::int64_t far_batches;
};

// Eight consecutive rough b span 47 on average, so their quotients spread
// over about m 47 / b^2 integers: over more than 16 rank words (1920) below
// b = sqrt(m / 41). Near there the window fails for a share of the batches
// that rises steeply as b falls (about half at 0.15 sqrt(m), all below
// 0.12): a test whose outcome flips from batch to batch costs more than the
// window saves, so below sqrt(m / 33) (0.17 sqrt(m)) it is not tried.
inline constexpr std::int64_t far_bound_divisor = 33;

// Sum of R'(floor(m / b)) over all the b of the walks (pair_walk.h, read
// from `residues`); `batches` is the sum of their ceil(count / 8).
std::int64_t avx512_stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count,
                                    std::int64_t batches, const std::int32_t* residues,
                                    const std::uint64_t* words);

// The pair bounds of pair_walk.h (n < 2^53; 1 <= count <= max_pair_bounds).
void avx512_pair_bounds(std::int64_t n, std::int64_t base, std::int32_t index, std::int64_t count,
                        const std::int32_t* residues, const std::uint64_t* words,
                        PairBounds& out);

// Sum of R'(floor(m / b)) over the walk's b. The AVX2 kernel reads
// rough_rank_words_count_low, the others rough_rank_words.
std::int64_t avx512_rank_sum(const KernelWalk& walk);
std::int64_t avx2_rank_sum(const KernelWalk& walk);
// AArch64 (Advanced SIMD and FMA, which every AArch64 CPU has); read
// rough_rank_words. The second takes no division and reads the reciprocals.
std::int64_t neon_rank_sum(const KernelWalk& walk);
std::int64_t neon_reciprocal_rank_sum(const KernelWalk& walk);

}  // namespace roughpi::walk_detail
