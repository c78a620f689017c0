// The scalar end of the AArch64 walk kernels (walk_neon.cpp,
// walk_neon_reciprocal.cpp), included by them alone: each b's rank word read
// from its location, its count summed, its flags at or below the offset kept;
// then the kept flags of a batch of eight counted by CNT, 32 bytes at a time.
// R'(r) = high(word) + popcount(low(word) & flags at or below j), where the
// location 128 w + j of a residue r is floor(r * 16/15) (walk_kernels.h).
#pragma once

#include <arm_neon.h>

#include <cstdint>

#include "walk/walk_kernels.h"

namespace roughpi::walk_detail::neon {

inline constexpr int batch = 8;  // four vectors of two lanes

// Entry j: the flags a rank counts in a word of rough_rank_words (its low
// half): the candidates at or below the offset that j codes.
struct LowMaskTable {
  std::uint32_t entry[128];
};
constexpr LowMaskTable make_low_flags_at_or_below() {
  LowMaskTable table{};
  for (int j = 0; j < 128; ++j) {
    const int count = candidates_at_or_below.entry[j];
    table.entry[j] = count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
  }
  return table;
}
alignas(64) inline constexpr LowMaskTable low_flags_at_or_below = make_low_flags_at_or_below();

// A batch's locations (the low 32 bits of each entry of `located`) and, once
// read, its kept flags. Location is a 32-bit entry (as packed by the FDIV
// kernel) or a 64-bit one (a whole double lane, stored as it is).
template <typename Location>
struct Slot {
  alignas(16) Location located[batch];
  alignas(16) std::uint32_t flags[batch];
};

// The periods of a batch's first `live` lanes (four vectors of two lanes)
// added to period_acc; lanes past the walk's end count nothing.
inline __attribute__((always_inline)) void add_live_periods(float64x2_t (&periods)[4], int live,
                                                            float64x2_t& period_acc) {
  if (live < batch) {
    const int64x2_t lane = {0, 1};
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
      const uint64x2_t keep = vcgtq_s64(vdupq_n_s64(live - 2 * v), lane);
      periods[v] = vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(periods[v]), keep));
    }
  }
  period_acc = vaddq_f64(period_acc, vaddq_f64(vaddq_f64(periods[0], periods[1]),
                                               vaddq_f64(periods[2], periods[3])));
}

// The words of a batch's first `live` lanes read; their counts summed, their
// flags at or below each offset kept in the slot (zero past `live`).
template <typename Location>
inline __attribute__((always_inline)) void read_words(const std::uint64_t* words,
                                                      Slot<Location>& slot,
                                                      std::uint64_t& count_acc, int live) {
#pragma GCC unroll 8
  for (int l = 0; l < batch; ++l) {
    if (l < live) {
      const auto located = static_cast<std::uint32_t>(slot.located[l]);
      std::uint64_t word = words[located >> locate_shift];
      // Kept in general registers: vectorizing these eight lanes would only
      // move each word into a vector lane.
      asm("" : "+r"(word));
      count_acc += word >> 32;
      std::uint32_t flags =
          static_cast<std::uint32_t>(word) & low_flags_at_or_below.entry[located & locate_mask];
      asm("" : "+r"(flags));
      slot.flags[l] = flags;
    } else {
      slot.flags[l] = 0;
    }
  }
}

// The popcounts of a slot's flags, eight bytes per u16 lane: a lane gains at
// most 32 per batch.
template <typename Location>
inline __attribute__((always_inline)) void count_flags(const Slot<Location>& slot,
                                                       uint16x8_t& flag_acc) {
  const uint8x16_t lo = vcntq_u8(vreinterpretq_u8_u32(vld1q_u32(slot.flags)));
  const uint8x16_t hi = vcntq_u8(vreinterpretq_u8_u32(vld1q_u32(slot.flags + 4)));
  flag_acc = vpadalq_u8(flag_acc, vaddq_u8(lo, hi));
}

}  // namespace roughpi::walk_detail::neon
