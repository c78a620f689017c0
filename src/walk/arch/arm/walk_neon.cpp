// The AArch64 walk kernel (Advanced SIMD and FMA, which every AArch64 CPU
// has): the quotients, periods and rank-table locations of eight b in four
// two-lane double vectors, then one scalar table read and mask per b, and
// the masked flags counted by CNT sixteen bytes at a time. Compiled only for
// AArch64 targets.
//
// Cost: bound by the vector pipe that holds FDIV (and FRINT), which a
// two-lane FDIV occupies for several cycles on every modelled core; above
// m = 2^53 - 2^27 the exact FMLS correction adds to it. A reciprocal
// estimate (FRECPE, two Newton steps, two exact FMA remainders) takes about
// 16 vector instructions per two b in place of one FDIV and one FRINT, which
// pays only where the divider is slow and loses where it is fast (Apple M1
// among them); so every quotient here is an FDIV, and the cores where
// division-free quotients pay run walk_neon_reciprocal.cpp. The masked flags
// are stored and counted 32 bytes at once, since a popcount per word
// (std::popcount) moves each word to a vector register. llvm-mca's figures
// per core: docs/notes/walk-kernels.md (bench/walk/arm_walk_mca.sh remakes them).
//
// A batch passes four stages in four consecutive steps of the loop: b and
// quotients; periods and locations (stored to a ring slot); the table
// reads; the popcounts. No stage waits on the one before it in the same
// step, so the table reads never wait on their own batch's divisions.
//
// Exactness. FDIV rounds to nearest (the default FPCR mode, never changed
// here). Every value is an integer below 2^53, exact in a double, unless
// said otherwise.
//   b: the bits of 2^52 plus a residue r < 2^24 are the double 2^52 + r;
//     minus 2^52 - base (exact: base < 2^32) that is b.
//   Quotient: below rounded_quotient_limit (walk_kernels.h) the floor of m / b
//     rounded to nearest is q itself. Above it, m = m_hi + m_lo with m_hi = m
//     rounded to nearest; for m in [2^(E-1), 2^E) with E > 53 every
//     b > m >> 51 >= 2^(E-52), so |m_lo| / b < 1/4, and the rounded division
//     e, below 2^51 + 1/4, errs by at most 1/4: |e - m / b| < 1/2 (below
//     2^53, where m_lo = 0 and e < 2^49, far less). Q = e rounded to the
//     nearest integer is within 1/2 of e, so |Q - m / b| < 1: Q is q or q + 1,
//     and m - Q b lies in [-b, b). t = m_hi - Q b is that minus m_lo, below
//     2b in magnitude, so the FMA (FMLS) gives it exactly, and t < -m_lo
//     (both exact) means m - Q b < 0, that is q = Q - 1.
//   Periods: q >= b >= 23, and q < 2^51. P = floor of (q - 1/2) * (1/M
//     rounded to nearest), one FMA: (q - 1/2) / M lies at least 1/(2M) >
//     2^-24.3 from every integer, and the FMA errs by at most 2^-26 (1/M's
//     rounding times q) plus 2^-26 (half an ulp below 2^28). So P =
//     floor((q - 1) / M) exactly and r = q - P M is in 1..M; r = M, where q is
//     a multiple of M, ranks as phi (walk_kernels.h).
//   Rank location: one FMA rounds r * c + (2^52 - 1/2) to an integer, c =
//     16/15 rounded up. The exact r * c is 16 r / 15 + d with 0 < d < 2^-28
//     (r < 2^24); 16 r / 15 has fraction k/15, so 16 r / 15 + d - 1/2 lies
//     strictly between floor(16 r / 15) - 1/2 and floor(16 r / 15) + 1/2,
//     and r >= 1 keeps the sum above 2^52, where doubles are the integers.
//     The result is 2^52 + floor(r * 16/15) = 2^52 + 128 w + j (walk_kernels.h),
//     whose low 32 bits are 128 w + j.
//   Sums: the periods' sum over a walk is at most the sum of m / (b M) over
//     its b, below 2^45 for every m < 2^63, and so is every partial sum in a
//     lane. A u16 lane of the flag counter gains at most 32 per batch and is
//     emptied every 1024 batches (a few more around the main loop).
#include <arm_neon.h>

#include <cstdint>

#include "walk/arch/arm/neon_rank_stages.h"
#include "walk/walk_kernels.h"

namespace roughpi::walk_detail {

namespace {

using neon::batch;
using Slot = neon::Slot<std::uint32_t>;

struct Constants {
  float64x2_t m_hi, minus_m_lo, one, modulus, inv_modulus, minus_half_inv_modulus,
      sixteen_fifteenths, locate_bias;
  uint64x2_t two52_bits;
};

// q = floor(m / b) by a division rounded to nearest.
template <bool big_m>
inline __attribute__((always_inline)) float64x2_t quotient(const Constants& c, float64x2_t b) {
  const float64x2_t e = vdivq_f64(c.m_hi, b);
  if constexpr (!big_m) {
    return vrndmq_f64(e);
  } else {
    // e rounded to nearest is q or q + 1; the sign of the exact remainder
    // m - Q b = t + m_lo tells which.
    const float64x2_t q = vrndnq_f64(e);
    const float64x2_t t = vfmsq_f64(c.m_hi, q, b);
    const uint64x2_t over = vcltq_f64(t, c.minus_m_lo);
    return vsubq_f64(q, vreinterpretq_f64_u64(vandq_u64(over, vreinterpretq_u64_f64(c.one))));
  }
}

struct Quotients {
  float64x2_t q[4];
};

// Stage one: the b of the batch at index i (base_bias = 2^52 - base) and
// their quotients.
template <bool big_m>
inline __attribute__((always_inline)) Quotients quotients(const Constants& c,
                                                          const std::int32_t* residues,
                                                          std::int32_t& i, float64x2_t& base_bias) {
  const uint32x4_t r_lo = vld1q_u32(reinterpret_cast<const std::uint32_t*>(residues + i));
  const uint32x4_t r_hi = vld1q_u32(reinterpret_cast<const std::uint32_t*>(residues + i + 4));
  float64x2_t b[4];
  // (2^52 + r) - (2^52 - base), both exact.
  b[0] = vsubq_f64(vreinterpretq_f64_u64(vaddw_u32(c.two52_bits, vget_low_u32(r_lo))), base_bias);
  b[1] = vsubq_f64(vreinterpretq_f64_u64(vaddw_high_u32(c.two52_bits, r_lo)), base_bias);
  b[2] = vsubq_f64(vreinterpretq_f64_u64(vaddw_u32(c.two52_bits, vget_low_u32(r_hi))), base_bias);
  b[3] = vsubq_f64(vreinterpretq_f64_u64(vaddw_high_u32(c.two52_bits, r_hi)), base_bias);
  i += batch;
  if (i >= phi) {  // the batch read into the padding: the next starts in the next period
    i -= static_cast<std::int32_t>(phi);
    base_bias = vsubq_f64(base_bias, c.modulus);
  }
  Quotients out;
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) out.q[v] = quotient<big_m>(c, b[v]);
  return out;
}

// Stage two: periods and table locations of a batch's quotients; the
// locations to `located`, the periods (of the first `live` lanes) added to
// period_acc.
inline __attribute__((always_inline)) void split(const Constants& c, const Quotients& in,
                                                 std::uint32_t* located, float64x2_t& period_acc,
                                                 int live) {
  float64x2_t periods[4];
  uint64x2_t where[4];
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) {
    // P = floor((q - 1/2) / M), so r = q - P M is in 1..M; the location is
    // the low bits of 2^52 + floor(r * 16/15).
    periods[v] = vrndmq_f64(vfmaq_f64(c.minus_half_inv_modulus, in.q[v], c.inv_modulus));
    const float64x2_t r = vfmsq_f64(in.q[v], periods[v], c.modulus);
    where[v] = vreinterpretq_u64_f64(vfmaq_f64(c.locate_bias, r, c.sixteen_fifteenths));
  }
  vst1q_u32(located, vuzp1q_u32(vreinterpretq_u32_u64(where[0]), vreinterpretq_u32_u64(where[1])));
  vst1q_u32(located + 4,
            vuzp1q_u32(vreinterpretq_u32_u64(where[2]), vreinterpretq_u32_u64(where[3])));
  neon::add_live_periods(periods, live, period_acc);
}

// Out of line (one call per walk) so that each instantiation's loop is a
// symbol of its own, which bench/walk/arm_walk_mca.sh looks for.
template <bool big_m>
__attribute__((noinline)) std::int64_t rank_sum(const KernelWalk& walk) {
  Constants c;
  const auto m_hi = static_cast<double>(walk.m);
  c.m_hi = vdupq_n_f64(m_hi);
  // m_lo = m - m_hi, exact; m_hi may be 2^63, one past the 64-bit range.
  const std::int64_t m_lo = m_hi >= 0x1p63 ? (walk.m - INT64_MAX) - 1
                                           : walk.m - static_cast<std::int64_t>(m_hi);
  c.minus_m_lo = vdupq_n_f64(static_cast<double>(-m_lo));
  c.one = vdupq_n_f64(1.0);
  c.modulus = vdupq_n_f64(static_cast<double>(M));
  c.inv_modulus = vdupq_n_f64(inv_modulus_nearest);
  c.minus_half_inv_modulus = vdupq_n_f64(-0.5 * inv_modulus_nearest);
  c.sixteen_fifteenths = vdupq_n_f64(sixteen_fifteenths_up);
  c.locate_bias = vdupq_n_f64(0x1p52 - 0.5);
  c.two52_bits = vreinterpretq_u64_f64(vdupq_n_f64(0x1p52));

  const std::int32_t* residues = walk.residues;
  const std::uint64_t* words = walk.words;
  std::int32_t i = walk.index;
  float64x2_t base_bias = vdupq_n_f64(0x1p52 - static_cast<double>(walk.base));

  const std::int64_t batches = (walk.count + batch - 1) / batch;
  const int last_live = static_cast<int>(walk.count - (batches - 1) * batch);
  auto live = [&](std::int64_t k) { return k + 1 == batches ? last_live : batch; };

  // A batch k passes four stages in four consecutive steps: its quotients
  // (stage one) in step k - depth - 1, its split in step k - depth, its
  // table reads in step k and its popcounts in step k + 1. So no stage
  // waits on the one before it within the same step.
  constexpr std::int64_t depth = 3;
  constexpr std::int64_t ring_size = 4;  // a power of two above depth
  Slot ring[ring_size];
  float64x2_t period_acc = vdupq_n_f64(0.0);
  std::uint64_t count_acc = 0, flag_total = 0;
  uint16x8_t flag_acc = vdupq_n_u16(0);

  Quotients pending = quotients<big_m>(c, residues, i, base_bias);  // batch 0
  // Stages one and two for batch k + 1 and k, if they exist.
  auto locate = [&](std::int64_t k) __attribute__((always_inline)) {
    if (k >= batches) return;
    split(c, pending, ring[k & (ring_size - 1)].located, period_acc, live(k));
    if (k + 1 < batches) pending = quotients<big_m>(c, residues, i, base_bias);
  };
  for (std::int64_t k = 0; k < depth; ++k) locate(k);
  locate(depth);
  neon::read_words(words, ring[0], count_acc, live(0));
  std::int64_t t = 1;
  // Each u16 lane of flag_acc takes at most 32 per batch: it is emptied every
  // 1024 steps of the main loop, and takes a few batches more around it.
  constexpr std::int64_t flush_every = 1024;
  // The main loop: unrolled by the ring's size so that every slot is at a
  // fixed place; every batch it splits has a successor, none is the last.
  while (t + depth + ring_size < batches) {
    for (const std::int64_t end = t + flush_every; t + depth + ring_size < batches && t < end;
         t += ring_size) {
#pragma GCC unroll 4
      for (std::int64_t u = 0; u < ring_size; ++u) {
        split(c, pending, ring[(t + u + depth) & (ring_size - 1)].located, period_acc, batch);
        pending = quotients<big_m>(c, residues, i, base_bias);
        neon::read_words(words, ring[(t + u) & (ring_size - 1)], count_acc, batch);
        neon::count_flags(ring[(t + u - 1) & (ring_size - 1)], flag_acc);
      }
    }
    flag_total += vaddlvq_u16(flag_acc);
    flag_acc = vdupq_n_u16(0);
  }
  for (; t < batches; ++t) {
    locate(t + depth);
    neon::read_words(words, ring[t & (ring_size - 1)], count_acc, live(t));
    neon::count_flags(ring[(t - 1) & (ring_size - 1)], flag_acc);
  }
  neon::count_flags(ring[(batches - 1) & (ring_size - 1)], flag_acc);
  flag_total += vaddlvq_u16(flag_acc);

  const auto periods = static_cast<std::int64_t>(vaddvq_f64(period_acc));
  return periods * phi + static_cast<std::int64_t>(count_acc + flag_total);
}

}  // namespace

std::int64_t neon_rank_sum(const KernelWalk& walk) {
  return walk.m < rounded_quotient_limit ? rank_sum<false>(walk) : rank_sum<true>(walk);
}

}  // namespace roughpi::walk_detail
