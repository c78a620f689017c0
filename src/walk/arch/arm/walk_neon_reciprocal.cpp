// The AArch64 walk kernel without division (Advanced SIMD and FMA, which
// every AArch64 CPU has): R'(floor(m / b)) summed over consecutive rough b,
// eight b per batch in four two-lane double vectors as in walk_neon.cpp, but
// each quotient taken from a reciprocal y of b and settled by one exact
// remainder. FDIV holds a vector pipe of the Neoverse cores for many cycles
// per two b (docs/notes/walk-kernels.md), where FMUL and FRECPS take one.
//
// The reciprocals: below M (the first period of the wheel, whose small b the
// most pair steps walk) b is a rough residue, and y = 1/b rounded to nearest
// is read beside it from a table indexed like the residues (13 MB, built by
// walk_arm.cpp). Above M, y is the same lane's reciprocal from the batch
// before, refined by one Newton step (FRECPS, FMUL): each b lies at most 78
// past that lane's b before (the widest eight consecutive gaps of the
// wheel), so that seed is within 78 / (M - 78) < 2^-16.9 of 1/b, relatively,
// and the step squares it. A walk that starts above M seeds its first batch
// by FDIV.
//
// Cost: about 15 vector instructions per two b below M, 17 to 18 above, and
// the vector pipes are the limit (FDIV only seeds a walk that starts above M);
// the table adds 8 bytes per b below M, read in order, which the model does
// not see.
// llvm-mca's cycles per b for each modelled core, beside walk_neon.cpp's:
// docs/notes/walk-kernels.md (bench/walk/arm_walk_mca.sh remakes them).
//
// A batch passes four stages in four consecutive steps of the loop, as in
// walk_neon.cpp: b, reciprocals and quotients; periods and locations (stored
// to a ring slot); the table reads; the popcounts.
//
// Exactness. Rounding is to nearest (the default FPCR mode). u = 2^-53. Every
// value is an integer below 2^53, exact in a double, unless said otherwise.
//   b: (2^52 + r) - (2^52 - base), as in walk_neon.cpp.
//   Reciprocal: write y = (1 + eps) / b. From the table |eps| <= u. FRECPS is
//     fused: s = 2 - b y = 1 - eps exactly before rounding, so one step
//     y' = y s, rounded twice, has |eps'| <= eps^2 + 2.01 u. Above M the seed
//     is the reciprocal of b' = b - d, 0 <= d <= 78, b' >= M - 78, so its
//     eps_s = (1 + eps') (b / b') - 1; by induction over the batches, with
//     |eps'| < 2^-33: |eps_s| < 2^-16.8 and the step leaves |eps| < 2^-33.
//     (The first seed, from the table or by FDIV, has |eps| <= u.)
//   Estimate e of m / b, within 1/2 of m / b:
//     m < 2^53 - 2^27: e = m y, rounded or not (the compiler may fuse the
//       product into the addition below): |e - m/b| <= (m/b)(|eps| + u); below
//       M, m/b < 2^48.5 (b >= 23) and |eps| <= u; above, m/b < 2^53 / M <
//       2^29.8 and |eps| < 2^-33. Either way below 1/8.
//     Above: m = m_hi + m_lo with m_hi = m rounded. For m in [2^(E-1), 2^E)
//       every b > m >> 51 >= 2^(E-52), so m/b < 2^51, and |m_lo| <= 2^(E-54)
//       gives |m_lo| / b <= 1/4 - 2^-14 (E <= 63). q0 = m_hi y, rounded; the
//       FMA r0 = m_hi - q0 b, rounded; e = q0 + r0 y, rounded, where
//       q0 + r0 y = m_hi/b + (m_hi/b - q0) eps + (r0's rounding) y. Below M
//       (|eps| <= u): |q0 - m_hi/b| < 0.51, |r0| < 2^23 errs by < 2^-30, and
//       e (below 2^52) errs by at most 1/4: |e - m_hi/b| < 1/4 + 2^-29.
//       Above M, m/b < 2^63 / M < 2^39.8: |q0 - m_hi/b| < 2^7, |r0| < 2^39
//       errs by < 2^-13, and |e - m_hi/b| < 2^-13 + 2^-25. Either way
//       |e - m/b| < 1/2.
//   Quotient: QK = e + K rounded, K = rank_bias in [2^52, 2^53 - 2^51 - 2),
//     where every double is an integer: QK = K + Q with Q within 1/2 of e, so
//     |Q - m/b| < 1 and Q is q = floor(m / b) or q + 1. Q = QK - K, exact.
//     It is q + 1 exactly when m - Q b < 0: below 2^53 - 2^27, Q b <= m + b <
//     2^53 is exact and is compared with m; above, t = m_hi - Q b (FMLS) is
//     exact (|t| < 2b) and t < -m_lo is the test. The comparison's all-ones
//     lane added to QK's bits subtracts 1: qK = K + q.
//   Periods: P = floor(Q c1), c1 = inv_modulus_below, 2^-76 < 1/M - c1 <
//     2^-75. For Q = k M, Q c1 lies more than k 2^-52.8 below k, beyond half
//     the spacing of doubles below k, so P = k - 1; for Q = k M + s, 0 < s <
//     M, Q c1 >= k + 1/M - 2^-24 > k + 2^-24.5 (Q < 2^51 + 2) and its rounding
//     errs by at most 2^-26, so P = k. Then r = Q - P M is in 1..M and q - P M
//     = r - (Q - q) in 0..M, which ranks correctly: R'(0) = 0, R'(M) = phi.
//     rK = qK - P M = K + (q - P M), one exact FMLS.
//   Rank location: loc = rK c2 rounded, c2 = locate_scale = 16/15 + d0, 0 <
//     d0 < 2^-51. K c2 = I + f with I an integer, I + 1 a multiple of 2^32
//     and 1/2 < f < 1/2 + 2^-20 (checked below, in 128-bit integers). For r
//     in 0..M, r c2 = floor(16 r / 15) + k/15 + r d0 with k <= 14 and r d0 <
//     2^-27, so f + k/15 + r d0 lies in (1/2, 3/2), and loc (in [2^52, 2^53),
//     where doubles are the integers) is I + 1 + floor(16 r / 15): its low 32
//     bits are floor(16 r / 15) = 128 w + j (walk_kernels.h).
//   Sums: as in walk_neon.cpp; the period sum of a walk stays below 2^45 and
//     a u16 lane of the flag counter is emptied every 1024 batches (a few
//     more around the main loops).
#include <arm_neon.h>

#include <algorithm>
#include <cstdint>

#include "walk/arch/arm/neon_rank_stages.h"
#include "walk/walk_kernels.h"

namespace roughpi::walk_detail {

namespace {

using neon::batch;
using Slot = neon::Slot<std::uint64_t>;

constexpr double rank_bias = 6289511185121277.0;            // K
constexpr double locate_scale = 0x1.1111111111113p+0;       // c2, 16/15 + 29 / (15 2^52)
constexpr double inv_modulus_below = 0x1.bacb563f14d45p-24;  // c1

using u128 = unsigned __int128;
constexpr std::uint64_t locate_scale_bits = 0x11111111111113;  // c2 2^52
static_assert(static_cast<double>(locate_scale_bits) * 0x1p-52 == locate_scale);
static_assert(u128{15} * locate_scale_bits > u128{16} << 52 &&
                  u128{15} * locate_scale_bits - (u128{16} << 52) < 30,
              "c2 - 16/15 must lie in (0, 2^-51)");
constexpr auto bias_value = static_cast<std::uint64_t>(rank_bias);
static_assert(static_cast<double>(bias_value) == rank_bias && bias_value >= (std::uint64_t{1} << 52) &&
              bias_value + (std::uint64_t{1} << 51) + 2 < (std::uint64_t{1} << 53));
constexpr u128 bias_product = u128{bias_value} * locate_scale_bits;  // K c2 2^52
static_assert(((bias_product >> 52) + 1) % (u128{1} << 32) == 0, "I + 1 must be a multiple of 2^32");
static_assert((bias_product & ((u128{1} << 52) - 1)) > (u128{1} << 51) &&
                  (bias_product & ((u128{1} << 52) - 1)) < (u128{1} << 51) + (u128{1} << 32),
              "the fraction f of K c2 must lie in (1/2, 1/2 + 2^-20)");
static_assert((bias_product >> 52) + 1 + (16 * M) / 15 < (u128{1} << 53));
constexpr std::uint64_t inv_modulus_below_bits = 0x1bacb563f14d45;  // c1 2^76
static_assert(static_cast<double>(inv_modulus_below_bits) * 0x1p-76 == inv_modulus_below);
static_assert((u128{1} << 76) - u128{inv_modulus_below_bits} * M > u128{M} &&
                  (u128{1} << 76) - u128{inv_modulus_below_bits} * M < 2 * u128{M},
              "1/M - c1 must lie in (2^-76, 2^-75)");

struct Constants {
  float64x2_t m_hi, minus_m_lo, bias, modulus, inv_modulus, scale;
  uint64x2_t two52_bits;
};

// Where the b come from, and each lane's last reciprocal.
struct Stream {
  const std::int32_t* residues;
  const double* reciprocals;  // 1/residue rounded, indexed like the residues
  std::int32_t i;              // the next batch's first index
  float64x2_t base_bias;       // 2^52 - base
  float64x2_t y[4];
};

// A batch after stage one: Q (for the periods) and qK = K + q, per vector.
struct Quotients {
  float64x2_t q[4], qk[4];
};

// The b of the batch at s.i.
inline __attribute__((always_inline)) void batch_b(const Constants& c, const Stream& s,
                                                   float64x2_t (&b)[4]) {
  const uint32x4_t r_lo = vld1q_u32(reinterpret_cast<const std::uint32_t*>(s.residues + s.i));
  const uint32x4_t r_hi = vld1q_u32(reinterpret_cast<const std::uint32_t*>(s.residues + s.i + 4));
  b[0] = vsubq_f64(vreinterpretq_f64_u64(vaddw_u32(c.two52_bits, vget_low_u32(r_lo))), s.base_bias);
  b[1] = vsubq_f64(vreinterpretq_f64_u64(vaddw_high_u32(c.two52_bits, r_lo)), s.base_bias);
  b[2] = vsubq_f64(vreinterpretq_f64_u64(vaddw_u32(c.two52_bits, vget_low_u32(r_hi))), s.base_bias);
  b[3] = vsubq_f64(vreinterpretq_f64_u64(vaddw_high_u32(c.two52_bits, r_hi)), s.base_bias);
}

// Stage one: the b of the next batch, their reciprocals (read from the table,
// or refined from the lane's last) and quotients.
template <bool table, bool big_m>
inline __attribute__((always_inline)) Quotients quotients(const Constants& c, Stream& s) {
  float64x2_t b[4];
  batch_b(c, s, b);
  Quotients out;
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) {
    if constexpr (table) {
      s.y[v] = vld1q_f64(s.reciprocals + s.i + 2 * v);
    } else {
      s.y[v] = vmulq_f64(s.y[v], vrecpsq_f64(b[v], s.y[v]));
    }
    float64x2_t e;
    if constexpr (!big_m) {
      e = vmulq_f64(c.m_hi, s.y[v]);
    } else {
      const float64x2_t q0 = vmulq_f64(c.m_hi, s.y[v]);
      e = vfmaq_f64(q0, vfmsq_f64(c.m_hi, q0, b[v]), s.y[v]);
    }
    const float64x2_t qk = vaddq_f64(e, c.bias);
    const float64x2_t q = vsubq_f64(qk, c.bias);
    uint64x2_t over;
    if constexpr (!big_m) {
      over = vcgtq_f64(vmulq_f64(q, b[v]), c.m_hi);
    } else {
      over = vcltq_f64(vfmsq_f64(c.m_hi, q, b[v]), c.minus_m_lo);
    }
    out.q[v] = q;
    out.qk[v] = vreinterpretq_f64_u64(vaddq_u64(vreinterpretq_u64_f64(qk), over));
  }
  s.i += batch;
  if (s.i >= phi) {  // the batch read into the padding: the next starts in the next period
    s.i -= static_cast<std::int32_t>(phi);
    s.base_bias = vsubq_f64(s.base_bias, c.modulus);
  }
  return out;
}

// Stage two: periods and locations of a batch's quotients; the locations to
// the slot, the periods (of the first `live` lanes) added to period_acc.
inline __attribute__((always_inline)) void split(const Constants& c, const Quotients& in, Slot& slot,
                                                 float64x2_t& period_acc, int live) {
  float64x2_t periods[4];
#pragma GCC unroll 4
  for (int v = 0; v < 4; ++v) {
    periods[v] = vrndmq_f64(vmulq_f64(in.q[v], c.inv_modulus));
    const float64x2_t rk = vfmsq_f64(in.qk[v], periods[v], c.modulus);
    vst1q_u64(slot.located + 2 * v, vreinterpretq_u64_f64(vmulq_f64(rk, c.scale)));
  }
  neon::add_live_periods(periods, live, period_acc);
}

// A batch k passes four stages in four consecutive steps: its quotients in
// step k - depth - 1, its split in step k - depth, its table reads in step k
// and its popcounts in step k + 1. So no stage waits on the one before it
// within the same step.
constexpr std::int64_t depth = 3;
constexpr std::int64_t ring_size = 4;  // a power of two above depth

struct Pipeline {
  Slot ring[ring_size];
  Quotients pending;  // stage one's output, for the next split
  float64x2_t period_acc;
  std::uint64_t count_acc;
  uint16x8_t flag_acc;
};

// `groups` times the four steps t, ..., t + 3 with t = 1 mod 4, so that
// every slot is at a fixed place: each batch whole, each batch quotiented
// in the regime `table`. Out of line so that each regime's loop is a symbol
// of its own, which bench/walk/arm_walk_mca.sh looks for; the state is
// held in registers meanwhile.
template <bool table, bool big_m>
__attribute__((noinline)) void steps(const Constants& constants, Stream& stream, Pipeline& pipe,
                                     const std::uint64_t* words, std::int64_t groups) {
  const Constants c = constants;
  Stream s = stream;
  Quotients pending = pipe.pending;
  float64x2_t period_acc = pipe.period_acc;
  std::uint64_t count_acc = pipe.count_acc;
  uint16x8_t flag_acc = pipe.flag_acc;
  Slot* ring = pipe.ring;
  for (std::int64_t g = 0; g < groups; ++g) {
#pragma GCC unroll 4
    for (std::int64_t u = 0; u < ring_size; ++u) {
      split(c, pending, ring[(1 + u + depth) & (ring_size - 1)], period_acc, batch);
      pending = quotients<table, big_m>(c, s);
      neon::read_words(words, ring[(1 + u) & (ring_size - 1)], count_acc, batch);
      neon::count_flags(ring[u & (ring_size - 1)], flag_acc);
    }
  }
  stream = s;
  pipe.pending = pending;
  pipe.period_acc = period_acc;
  pipe.count_acc = count_acc;
  pipe.flag_acc = flag_acc;
}

template <bool big_m>
__attribute__((noinline)) std::int64_t rank_sum(const KernelWalk& walk) {
  Constants c;
  const auto m_hi = static_cast<double>(walk.m);
  c.m_hi = vdupq_n_f64(m_hi);
  // m_lo = m - m_hi, exact; m_hi may be 2^63, one past the 64-bit range.
  const std::int64_t m_lo = m_hi >= 0x1p63 ? (walk.m - INT64_MAX) - 1
                                           : walk.m - static_cast<std::int64_t>(m_hi);
  c.minus_m_lo = vdupq_n_f64(static_cast<double>(-m_lo));
  c.bias = vdupq_n_f64(rank_bias);
  c.modulus = vdupq_n_f64(static_cast<double>(M));
  c.inv_modulus = vdupq_n_f64(inv_modulus_below);
  c.scale = vdupq_n_f64(locate_scale);
  c.two52_bits = vreinterpretq_u64_f64(vdupq_n_f64(0x1p52));

  Stream s;
  s.residues = walk.residues;
  s.reciprocals = walk.reciprocals;
  s.i = walk.index;
  s.base_bias = vdupq_n_f64(0x1p52 - static_cast<double>(walk.base));
  const std::uint64_t* words = walk.words;

  const std::int64_t batches = (walk.count + batch - 1) / batch;
  const int last_live = static_cast<int>(walk.count - (batches - 1) * batch);
  auto live = [&](std::int64_t k) { return k + 1 == batches ? last_live : batch; };
  // Batches from the table: those that start in the first period.
  const std::int64_t table_batches =
      walk.base == 0 ? (phi - walk.index + batch - 1) / batch : std::int64_t{0};
  if (table_batches == 0) {
    float64x2_t b[4];
    batch_b(c, s, b);
    for (int v = 0; v < 4; ++v) s.y[v] = vdivq_f64(vdupq_n_f64(1.0), b[v]);
  }
  auto quotients_of = [&](std::int64_t k) __attribute__((always_inline)) {
    return k < table_batches ? quotients<true, big_m>(c, s) : quotients<false, big_m>(c, s);
  };

  Pipeline p;
  p.period_acc = vdupq_n_f64(0.0);
  p.count_acc = 0;
  p.flag_acc = vdupq_n_u16(0);
  std::uint64_t flag_total = 0;
  p.pending = quotients_of(0);
  // Stages one and two for batch k + 1 and k, if they exist.
  auto locate = [&](std::int64_t k) {
    if (k >= batches) return;
    split(c, p.pending, p.ring[k & (ring_size - 1)], p.period_acc, live(k));
    if (k + 1 < batches) p.pending = quotients_of(k + 1);
  };
  for (std::int64_t k = 0; k <= depth; ++k) locate(k);
  neon::read_words(words, p.ring[0], p.count_acc, live(0));
  std::int64_t t = 1;
  // Whole groups of four steps, each in one regime (a group that quotients
  // batches of both is stepped one by one). Step t quotients batch t + depth
  // + 1; every batch it splits has a successor, none is the last. Each u16
  // lane of flag_acc takes at most 32 per batch: it is emptied every 1024
  // steps at most.
  constexpr std::int64_t groups_per_flush = 256;
  while (t + depth + ring_size < batches) {
    const std::int64_t first = t + depth + 1;  // the group's first quotiented batch
    const std::int64_t whole = (batches - depth - t - 1) / ring_size;  // groups that fit
    std::int64_t groups = 0;
    if (first + ring_size <= table_batches) {
      groups = std::min({whole, (table_batches - first) / ring_size, groups_per_flush});
      steps<true, big_m>(c, s, p, words, groups);
    } else if (first >= table_batches) {
      groups = std::min(whole, groups_per_flush);
      steps<false, big_m>(c, s, p, words, groups);
    } else {
      groups = 1;
      for (std::int64_t u = 0; u < ring_size; ++u) {
        split(c, p.pending, p.ring[(t + u + depth) & (ring_size - 1)], p.period_acc, batch);
        p.pending = quotients_of(t + u + depth + 1);
        neon::read_words(words, p.ring[(t + u) & (ring_size - 1)], p.count_acc, batch);
        neon::count_flags(p.ring[(t + u - 1) & (ring_size - 1)], p.flag_acc);
      }
    }
    t += groups * ring_size;
    flag_total += vaddlvq_u16(p.flag_acc);
    p.flag_acc = vdupq_n_u16(0);
  }
  for (; t < batches; ++t) {
    locate(t + depth);
    neon::read_words(words, p.ring[t & (ring_size - 1)], p.count_acc, live(t));
    neon::count_flags(p.ring[(t - 1) & (ring_size - 1)], p.flag_acc);
  }
  neon::count_flags(p.ring[(batches - 1) & (ring_size - 1)], p.flag_acc);
  flag_total += vaddlvq_u16(p.flag_acc);

  const auto periods = static_cast<std::int64_t>(vaddvq_f64(p.period_acc));
  return periods * phi + static_cast<std::int64_t>(p.count_acc + flag_total);
}

}  // namespace

std::int64_t neon_reciprocal_rank_sum(const KernelWalk& walk) {
  return walk.m < rounded_quotient_limit ? rank_sum<false>(walk) : rank_sum<true>(walk);
}

}  // namespace roughpi::walk_detail
