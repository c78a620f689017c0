// The AVX2 walk kernel (AVX2, FMA, BMI2, POPCNT): the quotients, periods and
// rank-table locations of eight b in two 4-lane double vectors, then one
// scalar table read, add, AND and popcount per b. Compiled for those instruction
// sets only; run only where the CPU check in walk_dispatch.cpp found them.
// Bound by the number of instructions per b (the scalar read, add, AND and
// popcount), not by the divisions, which eight b share; above m = 2^53 the
// exact correction of each quotient adds to it. The vector stage
// of a batch of eight runs three batches ahead of its scalar stage, so the
// table reads overlap the divisions.
//
// Exactness. AVX2 has no rounding-mode operands, so every operation rounds to
// nearest; floors are taken by vroundpd, which is exact. Every value is an
// integer below 2^53, exact in a double, unless said otherwise.
//   Quotient: below rounded_quotient_limit (walk_kernels.h) the floor of m / b
//     rounded to nearest is q itself. Above it, m = m_hi + m_lo with m_hi = m
//     rounded to nearest; for m in [2^(E-1), 2^E) with E > 53 every
//     b > m >> 51 >= 2^(E-52), so |m_lo| / b < 1/4, and the rounded division
//     e, below 2^51 + 1/4, errs by at most 1/4: |e - m / b| < 1/2 (near 2^53,
//     where m_lo = 0 and b < 2^27, far less). Q = e rounded to the nearest
//     integer is within 1/2 of e, so |Q - m / b| < 1: Q is q or q + 1, and
//     m - Q b lies in [-b, b). t = m_hi - Q b is that minus m_lo, below 2b in
//     magnitude, so the FMA gives it exactly, and t < -m_lo (both exact)
//     means m - Q b < 0, that is q = Q - 1.
//   Periods: P = floor(q * (1/M rounded to nearest)); the product errs by
//     less than 2^-25 < 1/M, so P is exact unless r = 0, where it may be one
//     short and r = M ranks the same (R'(M) = phi).
//   Rank location: r * (16/15 rounded up), rounded to nearest, truncated: the
//     product lies in [16 r / 15, 16 r / 15 + 2^-26], below the next integer
//     (walk_kernels.h), so the floor is 128 w + j.
//   Period sums: each lane adds P < 2^28 at most count / 4 times; the sum over
//     a walk stays below 2^45 for every m < 2^63.
#include <immintrin.h>

#include <cstdint>

#include "walk/walk_kernels.h"

namespace roughpi::walk_detail {

namespace {

constexpr int lanes = 4;
constexpr int batch = 8;  // two vectors
constexpr int floor_mode = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int nearest_mode = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

struct Constants {
  __m256d m_hi, minus_m_lo, zero, minus_one, modulus, inv_modulus, sixteen_fifteenths;
};

// Quotient, periods and location of four b; the locations 128 w + j go,
// split, to `word` (w) and `code` (j), the periods are returned.
template <bool big_m>
inline __attribute__((always_inline)) __m256d locate(const Constants& c, __m256d b,
                                                     std::int32_t* word, std::int32_t* code) {
  __m256d q;
  if constexpr (!big_m) {
    q = _mm256_round_pd(_mm256_div_pd(c.m_hi, b), floor_mode);
  } else {
    // e rounded to nearest is q or q + 1; the sign of the exact remainder
    // m - Q b = t + m_lo tells which.
    q = _mm256_round_pd(_mm256_div_pd(c.m_hi, b), nearest_mode);
    const __m256d t = _mm256_fnmadd_pd(q, b, c.m_hi);
    q = _mm256_add_pd(q, _mm256_and_pd(_mm256_cmp_pd(t, c.minus_m_lo, _CMP_LT_OQ), c.minus_one));
  }
  const __m256d periods = _mm256_round_pd(_mm256_mul_pd(q, c.inv_modulus), floor_mode);
  const __m256d r = _mm256_fnmadd_pd(periods, c.modulus, q);
  // The conversion truncates, which for these non-negative values is the floor.
  const __m128i located = _mm256_cvttpd_epi32(_mm256_mul_pd(r, c.sixteen_fifteenths));
  _mm_store_si128(reinterpret_cast<__m128i*>(word), _mm_srli_epi32(located, locate_shift));
  _mm_store_si128(reinterpret_cast<__m128i*>(code),
                  _mm_and_si128(located, _mm_set1_epi32(static_cast<int>(locate_mask))));
  return periods;
}

template <bool big_m>
std::int64_t rank_sum(const KernelWalk& walk) {
  Constants c;
  const auto m_hi = static_cast<double>(walk.m);
  c.m_hi = _mm256_set1_pd(m_hi);
  // m_lo = m - m_hi, exact; m_hi may be 2^63, one past the 64-bit range.
  const std::int64_t m_lo = m_hi >= 0x1p63 ? (walk.m - INT64_MAX) - 1
                                           : walk.m - static_cast<std::int64_t>(m_hi);
  c.minus_m_lo = _mm256_set1_pd(static_cast<double>(-m_lo));
  c.zero = _mm256_setzero_pd();
  c.minus_one = _mm256_set1_pd(-1.0);
  c.modulus = _mm256_set1_pd(static_cast<double>(M));
  c.inv_modulus = _mm256_set1_pd(inv_modulus_nearest);
  c.sixteen_fifteenths = _mm256_set1_pd(sixteen_fifteenths_up);

  const std::int32_t* residues = walk.residues;
  const std::uint64_t* words = walk.words;
  std::int32_t i = walk.index;
  __m256d base = _mm256_set1_pd(static_cast<double>(walk.base));
  const __m256d period = _mm256_set1_pd(static_cast<double>(M));

  // A ring of batches: batch t + depth is located while batch t is ranked,
  // so that the divisions run well ahead of the table reads. No batch past
  // the walk's end is located. The periods go straight into their sum; only
  // the last batch's lanes past the walk's end are left out of it.
  constexpr std::int64_t depth = 3;
  constexpr std::int64_t ring_size = 4;  // a power of two above depth
  struct Slot {
    alignas(16) std::int32_t word[batch];
    alignas(16) std::int32_t code[batch];
  };
  Slot ring[ring_size];
  const std::int64_t batches = (walk.count + batch - 1) / batch;
  __m256d period_acc = c.zero;
  auto locate_batch = [&](std::int64_t k, bool may_be_last) __attribute__((always_inline)) {
    Slot& slot = ring[k & (ring_size - 1)];
    const __m128i r_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residues + i));
    const __m128i r_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residues + i + lanes));
    const __m256d b_lo = _mm256_add_pd(base, _mm256_cvtepi32_pd(r_lo));
    const __m256d b_hi = _mm256_add_pd(base, _mm256_cvtepi32_pd(r_hi));
    i += batch;
    if (i >= phi) {  // the batch read into the padding: the next starts in the next period
      i -= static_cast<std::int32_t>(phi);
      base = _mm256_add_pd(base, period);
    }
    __m256d periods_lo = locate<big_m>(c, b_lo, slot.word, slot.code);
    __m256d periods_hi = locate<big_m>(c, b_hi, slot.word + lanes, slot.code + lanes);
    if (may_be_last && k + 1 == batches) {
      // `tail` live lanes, 1..8
      const std::int64_t tail = walk.count - k * batch;
      const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
      const __m256i live_lo = _mm256_cmpgt_epi64(_mm256_set1_epi64x(tail), lane);
      const __m256i live_hi = _mm256_cmpgt_epi64(_mm256_set1_epi64x(tail - lanes), lane);
      periods_lo = _mm256_and_pd(periods_lo, _mm256_castsi256_pd(live_lo));
      periods_hi = _mm256_and_pd(periods_hi, _mm256_castsi256_pd(live_hi));
    }
    period_acc = _mm256_add_pd(period_acc, _mm256_add_pd(periods_lo, periods_hi));
  };

  // R'(r) = count + popcount(flags at or below j), with the count in the low
  // half of the word: a batch's whole words summed hold its counts in the low
  // 32 bits (eight counts below 2^21 each), and one AND keeps the flags.
  std::uint64_t count_acc = 0, flag_acc = 0;
  auto rank_lanes = [&](const Slot& slot, int lanes_live) __attribute__((always_inline)) {
    std::uint64_t word_sum = 0;
#pragma GCC unroll 8
    for (int l = 0; l < lanes_live; ++l) {
      const std::uint64_t word = words[slot.word[l]];
      word_sum += word;
      flag_acc += static_cast<std::uint64_t>(
          _mm_popcnt_u64(word & high_flags_at_or_below.entry[slot.code[l]]));
    }
    count_acc += static_cast<std::uint32_t>(word_sum);
  };
  auto step = [&](std::int64_t t, bool may_be_last) __attribute__((always_inline)) {
    locate_batch(t + depth, may_be_last);
    rank_lanes(ring[t & (ring_size - 1)], batch);
  };

  for (std::int64_t k = 0; k < depth && k < batches; ++k) locate_batch(k, true);
  std::int64_t t = 0;
  // Unrolled by the ring's size, so that every slot is at a fixed place;
  // none of these locates the last batch.
  for (; t + depth + ring_size < batches; t += ring_size) {
    step(t, false);
    step(t + 1, false);
    step(t + 2, false);
    step(t + 3, false);
  }
  for (; t + depth < batches; ++t) step(t, true);
  for (; t + 1 < batches; ++t) rank_lanes(ring[t & (ring_size - 1)], batch);
  rank_lanes(ring[t & (ring_size - 1)], static_cast<int>(walk.count - t * batch));

  alignas(32) double period_lanes[lanes];
  _mm256_store_pd(period_lanes, period_acc);
  const auto periods =
      static_cast<std::int64_t>(period_lanes[0] + period_lanes[1] + period_lanes[2] + period_lanes[3]);
  return periods * phi + static_cast<std::int64_t>(count_acc + flag_acc);
}

}  // namespace

std::int64_t avx2_rank_sum(const KernelWalk& walk) {
  return walk.m < rounded_quotient_limit ? rank_sum<false>(walk) : rank_sum<true>(walk);
}

}  // namespace roughpi::walk_detail
