// Baseline for the walk benchmark: the AVX-512 walk kernel as it was before
// the word window (eight scalar loads per batch, a ring addressed by index,
// the periods kept in the ring). The code below is that kernel unchanged but
// for its names; the exactness notes are those of
// src/tuples/walk/arch/x86/walk_avx512.cpp. About 1.34 cycles per b on Zen 5.
// Compiled with AVX-512 F, DQ, VL, BW, VBMI and VPOPCNTDQ; run only where the
// CPU has them.
#include <immintrin.h>

#include <cstdint>

#include "baseline_walks.h"
#include "tuples/walk/walk_kernels.h"

namespace roughpi::bench_baseline {

using namespace walk_detail;

namespace {

constexpr int lanes = 8;
constexpr int rz = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
constexpr double two52 = 4503599627370496.0;

struct Constants {
  __m512d m_down;        // m rounded toward zero: m itself below 2^53
  __m512d minus_m_rest;  // -(m - m_down)
  __m512d one;
  __m512d floor_shift;           // 2^52
  __m512d floor_shift_less_one;  // 2^52 - 1
  __m512d modulus;
  __m512d inv_modulus;
  __m512d sixteen_fifteenths;
  __m512i shift_lo, shift_hi;  // shift_at_or_below, in two 64-byte halves
};

// One batch after its locate stage: what the table read and the rank need.
struct Located {
  __m512i word_index;
  __m512i shift;
  __m512d periods;
};

// m_down: m rounded toward zero, c.m_down for a single walk, the batch's own
// m in a walk stream.
template <bool big_m>
inline __attribute__((always_inline)) Located locate(const Constants& c, __m512d m_down, __m512d b) {
  __m512d q, periods;
  if constexpr (!big_m) {
    const __m512d estimate = _mm512_div_round_pd(m_down, b, rz);
    q = _mm512_roundscale_pd(estimate, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // From the estimate, in parallel with the floor (see the exactness notes).
    periods = _mm512_sub_pd(_mm512_fmadd_round_pd(estimate, c.inv_modulus, c.floor_shift, rz),
                            c.floor_shift);
  } else {
    const __m512d estimate = _mm512_div_round_pd(m_down, b, rz);
    const __m512d above =
        _mm512_sub_pd(_mm512_add_round_pd(estimate, c.floor_shift, rz), c.floor_shift_less_one);
    const __m512d t = _mm512_fnmadd_pd(above, b, m_down);
    q = _mm512_mask_sub_pd(above, _mm512_cmp_pd_mask(t, c.minus_m_rest, _CMP_LT_OQ), above, c.one);
    // From the estimate too, in parallel with the correction; see the notes.
    periods = _mm512_sub_pd(_mm512_fmadd_round_pd(estimate, c.inv_modulus, c.floor_shift, rz),
                            c.floor_shift);
  }
  const __m512d r = _mm512_fnmadd_pd(periods, c.modulus, q);
  // Bits of 2^52 + 128 w + j.
  const __m512i located =
      _mm512_castpd_si512(_mm512_fmadd_round_pd(r, c.sixteen_fifteenths, c.floor_shift, rz));
  Located out;
  // Shifted, the located bits are w below the exponent bits (0x433 << 45).
  out.word_index = _mm512_srli_epi64(located, locate_shift);
  // The byte permutation reads j from the low 7 bits of each lane's low
  // byte; the other bytes are zeroed.
  out.shift = _mm512_maskz_permutex2var_epi8(0x0101010101010101ULL, c.shift_lo, located,
                                             c.shift_hi);
  out.periods = periods;
  return out;
}

inline __attribute__((always_inline)) __m512i rank_of(__m512i word, __m512i shift) {
  return _mm512_add_epi64(_mm512_srli_epi64(word, 32),
                          _mm512_popcnt_epi64(_mm512_sllv_epi64(word, shift)));
}

// The rank words of a batch: eight scalar loads, inserted in pairs.
inline __attribute__((always_inline)) __m512i read_words(const std::uint64_t* words,
                                                        const std::uint32_t* index) {
  auto pair = [words](std::uint32_t a, std::uint32_t b) __attribute__((always_inline)) {
    return _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(words[a])),
                            static_cast<long long>(words[b]), 1);
  };
  const __m256i first =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pair(index[0], index[1])), pair(index[2], index[3]), 1);
  const __m256i second =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pair(index[4], index[5])), pair(index[6], index[7]), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// P phi + ranks, summed over the lanes.
inline std::int64_t lane_total(__m512d period_acc, __m512i rank_acc) {
  alignas(64) double period_lanes[lanes];
  alignas(64) std::int64_t rank_lanes[lanes];
  _mm512_store_pd(period_lanes, period_acc);
  _mm512_store_si512(rank_lanes, rank_acc);
  double period_sum = 0;
  std::int64_t ranks = 0;
  for (int l = 0; l < lanes; ++l) {
    period_sum += period_lanes[l];
    ranks += rank_lanes[l];
  }
  return static_cast<std::int64_t>(period_sum) * phi + ranks;
}

// The constants of the floors that do not depend on m.
inline void set_common_constants(Constants& c) {
  c.floor_shift = _mm512_set1_pd(two52);
  c.modulus = _mm512_set1_pd(static_cast<double>(M));
  c.inv_modulus = _mm512_set1_pd(inv_modulus_down);
  c.sixteen_fifteenths = _mm512_set1_pd(sixteen_fifteenths_up);
  c.shift_lo = _mm512_load_si512(shift_at_or_below.entry);
  c.shift_hi = _mm512_load_si512(shift_at_or_below.entry + 64);
}

// Measured on Zen 5 for the pipeline's depth: 2 batches ahead 0.53 ns per
// b, 4: 0.51, 6: 0.43, 8 to 10: 0.40.
constexpr std::int64_t ring_depth = 8;
constexpr std::int64_t ring_size = 16;  // a power of two above the depth

// The pipeline: batch t + ring_depth is located while the words of batch
// t + 1 are read and batch t is ranked. Ranks every batch but the last and
// returns the last one's words, for the caller to rank (its slot is
// ring[(batches - 1) & (ring_size - 1)]). batches >= 1.
template <class Slot, class Locate, class Build, class Rank>
inline __attribute__((always_inline)) __m512i run_ring(Slot* ring, std::int64_t batches,
                                                      Locate&& locate_into, Build&& build,
                                                      Rank&& rank_into) {
  for (std::int64_t k = 0; k < ring_depth && k < batches; ++k) locate_into(ring[k]);
  __m512i current = build(ring[0]);
  std::int64_t t = 0;
  for (; t + ring_depth < batches; ++t) {
    locate_into(ring[(t + ring_depth) & (ring_size - 1)]);
    const __m512i next = build(ring[(t + 1) & (ring_size - 1)]);
    rank_into(current, ring[t & (ring_size - 1)]);
    current = next;
  }
  for (; t + 1 < batches; ++t) {
    const __m512i next = build(ring[(t + 1) & (ring_size - 1)]);
    rank_into(current, ring[t & (ring_size - 1)]);
    current = next;
  }
  return current;
}

// Sum of R'(q) over the walk. With `gather`, the words are read by one
// gather per batch instead of eight scalar loads (for comparison).
template <bool big_m, bool gather>
std::int64_t rank_sum(const KernelWalk& walk) {
  Constants c;
  const double m_down = _mm_cvtsd_f64(_mm_cvt_roundi64_sd(_mm_setzero_pd(), walk.m, rz));
  c.m_down = _mm512_set1_pd(m_down);
  c.minus_m_rest = _mm512_set1_pd(-static_cast<double>(walk.m - static_cast<std::int64_t>(m_down)));
  c.one = _mm512_set1_pd(1.0);
  c.floor_shift_less_one = _mm512_set1_pd(two52 - 1.0);
  set_common_constants(c);

  const std::int32_t* residues = walk.residues;
  const std::uint64_t* words = walk.words;
  std::int32_t i = walk.index;
  __m512d base = _mm512_set1_pd(static_cast<double>(walk.base));
  const __m512d period = _mm512_set1_pd(static_cast<double>(M));
  // A batch from its location to its rank: the shift and periods wait in
  // the ring too, which costs a store and a load and spares registers.
  struct Slot {
    __m512i shift;
    __m512d periods;
    __m512i index64;  // the gather's indices
    alignas(32) std::uint32_t index[lanes];
  };
  alignas(64) Slot ring[ring_size];
  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residues + i))));
    i += lanes;
    if (i >= phi) {
      i -= static_cast<std::int32_t>(phi);
      base = _mm512_add_pd(base, period);
    }
    const Located l = locate<big_m>(c, c.m_down, b);
    slot.shift = l.shift;
    slot.periods = l.periods;
    if constexpr (gather) {
      slot.index64 = l.word_index;
    } else {
      // The low 32 bits of each index are w (< 2^17): the exponent bits go.
      _mm256_store_si256(reinterpret_cast<__m256i*>(slot.index), _mm512_cvtepi64_epi32(l.word_index));
    }
  };
  auto build = [words](const Slot& slot) __attribute__((always_inline)) {
    if constexpr (gather) {
      const __m512i word_mask = _mm512_set1_epi64((std::int64_t{1} << (52 - locate_shift)) - 1);
      return _mm512_i64gather_epi64(_mm512_and_si512(slot.index64, word_mask),
                                    reinterpret_cast<const long long*>(words), 8);
    }
    return read_words(words, slot.index);
  };

  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();
  const std::int64_t batches = (walk.count + lanes - 1) / lanes;
  const auto tail = static_cast<unsigned>(walk.count - (batches - 1) * lanes);
  const auto tail_lanes = static_cast<__mmask8>((1u << tail) - 1);

  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_add_epi64(rank_acc, rank_of(word, slot.shift));
    period_acc = _mm512_add_pd(period_acc, slot.periods);
  };
  const __m512i last_words = run_ring(ring, batches, locate_into, build, rank_into);
  const Slot& last = ring[(batches - 1) & (ring_size - 1)];
  rank_acc = _mm512_mask_add_epi64(rank_acc, tail_lanes, rank_acc, rank_of(last_words, last.shift));
  period_acc = _mm512_mask_add_pd(period_acc, tail_lanes, period_acc, last.periods);

  return lane_total(period_acc, rank_acc);
}

// Sum of R'(q) over a stream of walks with m < 2^53, run back to back through
// one pipeline, so that a short walk does not pay the pipeline's fill and
// drain on its own. The batches are made here, as the locate stage needs
// them: each belongs to one walk, and its lanes past that walk's end are
// masked out of both sums. The floors are those of the single walk below
// 2^53, with the batch's m in place of the walk's.
std::int64_t stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count, std::int64_t batches,
                             const std::int32_t* residues, const std::uint64_t* words) {
  Constants c{};  // only what the floors below 2^53 use is set
  set_common_constants(c);
  const __m512d period = _mm512_set1_pd(static_cast<double>(M));

  // The walk whose batches come next: its m, base and residue index, and how
  // many of its b are still to come.
  std::int64_t j = 0;
  __m512d m = _mm512_set1_pd(walks[0].m);
  __m512d base = _mm512_set1_pd(walks[0].base);
  std::int32_t i = walks[0].index;
  std::int64_t left = walks[0].count;

  struct Slot {
    __m512i shift;
    alignas(32) std::uint32_t index[lanes];
    __mmask8 live;
  };
  alignas(64) Slot ring[ring_size];
  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();

  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residues + i))));
    const auto live = static_cast<__mmask8>(left >= lanes ? 0xff : (1u << left) - 1);
    const Located l = locate<false>(c, m, b);
    slot.shift = l.shift;
    slot.live = live;
    period_acc = _mm512_mask_add_pd(period_acc, live, period_acc, l.periods);
    _mm256_store_si256(reinterpret_cast<__m256i*>(slot.index), _mm512_cvtepi64_epi32(l.word_index));
    i += lanes;
    if (i >= phi) {  // the batch read into the padding: the next starts in the next period
      i -= static_cast<std::int32_t>(phi);
      base = _mm512_add_pd(base, period);
    }
    left -= lanes;
    if (left <= 0 && ++j < walk_count) {
      m = _mm512_set1_pd(walks[j].m);
      base = _mm512_set1_pd(walks[j].base);
      i = walks[j].index;
      left = walks[j].count;
    }
  };
  auto build = [words](const Slot& slot) __attribute__((always_inline)) {
    return read_words(words, slot.index);
  };
  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_mask_add_epi64(rank_acc, slot.live, rank_acc, rank_of(word, slot.shift));
  };

  const __m512i last_words = run_ring(ring, batches, locate_into, build, rank_into);
  rank_into(last_words, ring[(batches - 1) & (ring_size - 1)]);

  return lane_total(period_acc, rank_acc);
}

}  // namespace

std::int64_t baseline_ring_rank_sum(const KernelWalk& walk) {
  return walk.m < exact_double_limit ? rank_sum<false, false>(walk) : rank_sum<true, false>(walk);
}

std::int64_t baseline_ring_stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count,
                                           std::int64_t batches, const std::int32_t* residues,
                                           const std::uint64_t* words) {
  return batches > 0 ? stream_rank_sum(walks, walk_count, batches, residues, words) : 0;
}

}  // namespace roughpi::bench_baseline
