// Baseline for the walk benchmark: the AVX-512 walk kernels as they were
// before the divisions ran ahead of the locate stage (each batch's division
// in its own locate stage, a ring 8 batches deep). The code below is those
// kernels (the single walk and the walk stream) unchanged but for their names
// and the pair bounds, which the benchmark does not run; the exactness notes
// are those of
// src/tuples/walk/arch/x86/walk_avx512.cpp. About 1.15 cycles per b on Zen 5
// (W1/m=1e14). Compiled with AVX-512 F, DQ, VL, BW, VBMI and VPOPCNTDQ; run
// only where the CPU has them.
#include <immintrin.h>

#include <algorithm>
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

// A quotient q < 2^53 and its period count P (exact, or one short where
// r = q - P M would be 0 or 1: see the exactness notes) located in the rank
// table.
inline __attribute__((always_inline)) Located locate_quotient(const Constants& c, __m512d q,
                                                              __m512d periods) {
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

// P from an estimate e of q with q - 1 <= e < q + 1, rounded toward zero:
// floor(e / M) by 1/M rounded down and the floor by 2^52 (exactness notes).
inline __attribute__((always_inline)) __m512d periods_of(const Constants& c, __m512d estimate) {
  return _mm512_sub_pd(_mm512_fmadd_round_pd(estimate, c.inv_modulus, c.floor_shift, rz),
                       c.floor_shift);
}

// m_down: m rounded toward zero, c.m_down for a single walk, the batch's own
// m in a walk stream.
template <bool big_m>
inline __attribute__((always_inline)) Located locate(const Constants& c, __m512d m_down, __m512d b) {
  __m512d q, periods;
  if constexpr (!big_m) {
    const __m512d estimate = _mm512_div_round_pd(m_down, b, rz);
    q = _mm512_roundscale_pd(estimate, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    // From the estimate, in parallel with the floor (see the exactness notes).
    periods = periods_of(c, estimate);
  } else {
    const __m512d estimate = _mm512_div_round_pd(m_down, b, rz);
    const __m512d above =
        _mm512_sub_pd(_mm512_add_round_pd(estimate, c.floor_shift, rz), c.floor_shift_less_one);
    const __m512d t = _mm512_fnmadd_pd(above, b, m_down);
    q = _mm512_mask_sub_pd(above, _mm512_cmp_pd_mask(t, c.minus_m_rest, _CMP_LT_OQ), above, c.one);
    // From the estimate too, in parallel with the correction; see the notes.
    periods = periods_of(c, estimate);
  }
  return locate_quotient(c, q, periods);
}

inline __attribute__((always_inline)) __m512i rank_of(__m512i word, __m512i shift) {
  return _mm512_add_epi64(_mm512_srli_epi64(word, 32),
                          _mm512_popcnt_epi64(_mm512_sllv_epi64(word, shift)));
}

// A located word index is w plus the located bits' fixed high part (the
// exponent of 2^52, shifted). The kernels address the table from a base that
// subtracts that part in advance, so that a word's address is the base plus
// eight times the index, as it stands (wrapping modulo 2^64): one addressing
// mode, no instruction to clear the high bits first.
constexpr std::uint64_t word_index_bias = 0x4330000000000000ULL >> locate_shift;
inline std::uintptr_t word_base_of(const std::uint64_t* words) {
  return reinterpret_cast<std::uintptr_t>(words) - word_index_bias * sizeof(std::uint64_t);
}
inline __attribute__((always_inline)) const std::uint64_t* word_at(std::uintptr_t word_base,
                                                                  std::uint64_t index) {
  return reinterpret_cast<const std::uint64_t*>(word_base + index * sizeof(std::uint64_t));
}

// The rank words of a batch by eight scalar loads, inserted in pairs.
inline __attribute__((always_inline)) __m512i read_words_apart(std::uintptr_t word_base,
                                                              const std::uint64_t* index) {
  auto word = [word_base, index](int l) __attribute__((always_inline)) {
    return static_cast<long long>(*word_at(word_base, index[l]));
  };
  auto pair = [&word](int a) __attribute__((always_inline)) {
    return _mm_insert_epi64(_mm_cvtsi64_si128(word(a)), word(a + 1), 1);
  };
  const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0)), pair(2), 1);
  const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(4)), pair(6), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// The rank words of a batch from their indices (the high bits, the same in
// every lane, cancel in a difference): from the 16-word window at the last
// lane's word when every lane's word lies in it, else by eight scalar loads,
// inserted in pairs. The table is padded (rank_word_padding), so the window
// may pass its last word.
inline __attribute__((always_inline)) __m512i read_words(std::uintptr_t word_base,
                                                        const std::uint64_t* index) {
  const std::uint64_t last = index[lanes - 1];
  const __m512i distance =
      _mm512_sub_epi64(_mm512_load_si512(index), _mm512_set1_epi64(static_cast<long long>(last)));
  const __mmask8 near = _mm512_cmplt_epu64_mask(distance, _mm512_set1_epi64(16));
  if (__builtin_expect(_kortestc_mask8_u8(near, near), 1)) {  // all eight lanes
    const std::uint64_t* window = word_at(word_base, last);
    return _mm512_permutex2var_epi64(_mm512_loadu_si512(window), distance,
                                     _mm512_loadu_si512(window + 8));
  }
  return read_words_apart(word_base, index);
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
// b, 4: 0.51, 6: 0.43, 8 to 10: 0.40 (more gains nothing).
constexpr std::int64_t ring_depth = 8;
constexpr std::int64_t ring_size = 2 * ring_depth;  // the slot depth ahead is one bit away

// The pipeline: batch t + ring_depth is located while the words of batch
// t + 1 are read and batch t is ranked. Ranks every batch but the last and
// returns the last one's words, for the caller to rank (its slot is
// ring[(batches - 1) % ring_size]). batches >= 1. The ring must be aligned
// to 2 * ring_size * sizeof(Slot), a power of two: then the slot after p is
// (p + 1) with the ring's size bit cleared, and the slot ring_depth ahead of
// p is p with the bit of ring_depth slots flipped.
template <class Slot, class Locate, class Build, class BuildFar, class Rank>
inline __attribute__((always_inline)) __m512i run_ring(Slot* ring, std::int64_t batches,
                                                      std::int64_t far_batches,
                                                      Locate&& locate_into, Build&& build,
                                                      BuildFar&& build_far, Rank&& rank_into) {
  constexpr std::uintptr_t ring_bytes = ring_size * sizeof(Slot);
  static_assert((sizeof(Slot) & (sizeof(Slot) - 1)) == 0, "slots must be a power of two");
  auto after = [](Slot* p) __attribute__((always_inline)) {
    return reinterpret_cast<Slot*>(reinterpret_cast<std::uintptr_t>(p + 1) & ~ring_bytes);
  };
  for (std::int64_t k = 0; k < ring_depth && k < batches; ++k) locate_into(ring[k]);
  __m512i current = build(ring[0]);
  Slot* slot = ring;
  // One step: batch t + ring_depth located (while there is one), the words
  // of batch t + 1 read, batch t ranked.
  auto step = [&](auto&& build_next, bool locate_ahead) __attribute__((always_inline)) {
    Slot* next_slot = after(slot);
    if (locate_ahead) {
      locate_into(*reinterpret_cast<Slot*>(reinterpret_cast<std::uintptr_t>(slot) ^ (ring_bytes / 2)));
    }
    const __m512i next = build_next(*next_slot);
    rank_into(current, *slot);
    current = next;
    slot = next_slot;
  };
  // The batches below the window's reach: no test whose outcome would flip
  // from batch to batch where the window begins to hold. Counted down, so
  // each loop keeps one counter.
  const std::int64_t ahead = std::max<std::int64_t>(batches - ring_depth, 0);
  const std::int64_t far = std::max<std::int64_t>(std::min(far_batches - 1, ahead), 0);
  for (std::int64_t n = far; n > 0; --n) step(build_far, true);
  for (std::int64_t n = ahead - far; n > 0; --n) step(build, true);
  for (std::int64_t n = batches - 1 - ahead; n > 0; --n) step(build, false);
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

  // The next batch's residues, by pointer: no index to widen per batch.
  const std::int32_t* next = walk.residues + walk.index;
  const std::int32_t* const period_end = walk.residues + phi;
  const std::uint64_t* words = walk.words;
  __m512d base = _mm512_set1_pd(static_cast<double>(walk.base));
  const __m512d period = _mm512_set1_pd(static_cast<double>(M));
  // A batch from its location to its rank: the shift waits in the ring too,
  // which costs a store and a load and spares registers.
  struct Slot {
    __m512i shift;
    alignas(64) std::uint64_t index[lanes];  // w and the fixed high bits (word_at)
  };
  alignas(2 * ring_size * sizeof(Slot)) Slot ring[ring_size];
  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();
  __m512d last_periods = period_acc;
  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next))));
    next += lanes;
    if (__builtin_expect(next >= period_end, 0)) {
      next -= phi;
      base = _mm512_add_pd(base, period);
    }
    const Located l = locate<big_m>(c, c.m_down, b);
    slot.shift = l.shift;
    _mm512_store_si512(slot.index, l.word_index);
    // Every batch's periods are added here; the last batch's lanes past the
    // walk's end are taken off at the end.
    period_acc = _mm512_add_pd(period_acc, l.periods);
    last_periods = l.periods;
  };
  const std::uintptr_t word_base = word_base_of(words);
  auto build = [&](const Slot& slot) __attribute__((always_inline)) {
    if constexpr (gather) {
      const __m512i word_mask = _mm512_set1_epi64(0xffffffff);
      return _mm512_i64gather_epi64(_mm512_and_si512(_mm512_load_si512(slot.index), word_mask),
                                    reinterpret_cast<const long long*>(words), 8);
    }
    return read_words(word_base, slot.index);
  };
  auto build_far = [&](const Slot& slot) __attribute__((always_inline)) {
    if constexpr (gather) return build(slot);
    return read_words_apart(word_base, slot.index);
  };

  const std::int64_t batches = (walk.count + lanes - 1) / lanes;
  const auto tail = static_cast<unsigned>(walk.count - (batches - 1) * lanes);
  const auto tail_lanes = static_cast<__mmask8>((1u << tail) - 1);

  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_add_epi64(rank_acc, rank_of(word, slot.shift));
  };
  const __m512i last_words =
      run_ring(ring, batches, walk.far_batches, locate_into, build, build_far, rank_into);
  const Slot& last = ring[(batches - 1) & (ring_size - 1)];
  rank_acc = _mm512_mask_add_epi64(rank_acc, tail_lanes, rank_acc, rank_of(last_words, last.shift));
  period_acc = _mm512_mask_sub_pd(period_acc, static_cast<__mmask8>(~tail_lanes), period_acc,
                                  last_periods);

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
  const std::int32_t* next = residues + walks[0].index;
  const std::int32_t* const period_end = residues + phi;
  std::int64_t left = walks[0].count;

  struct alignas(256) Slot {  // a power of two, for the ring
    __m512i shift;
    alignas(64) std::uint64_t index[lanes];
    __mmask8 live;
  };
  alignas(2 * ring_size * sizeof(Slot)) Slot ring[ring_size];
  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();

  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next))));
    const auto live = static_cast<__mmask8>(left >= lanes ? 0xff : (1u << left) - 1);
    const Located l = locate<false>(c, m, b);
    slot.shift = l.shift;
    slot.live = live;
    period_acc = _mm512_mask_add_pd(period_acc, live, period_acc, l.periods);
    _mm512_store_si512(slot.index, l.word_index);
    next += lanes;
    if (__builtin_expect(next >= period_end, 0)) {  // the batch read into the padding: the next starts in the next period
      next -= phi;
      base = _mm512_add_pd(base, period);
    }
    left -= lanes;
    if (left <= 0 && ++j < walk_count) {
      m = _mm512_set1_pd(walks[j].m);
      base = _mm512_set1_pd(walks[j].base);
      next = residues + walks[j].index;
      left = walks[j].count;
    }
  };
  const std::uintptr_t word_base = word_base_of(words);
  auto build = [word_base](const Slot& slot) __attribute__((always_inline)) {
    return read_words(word_base, slot.index);
  };
  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_mask_add_epi64(rank_acc, slot.live, rank_acc, rank_of(word, slot.shift));
  };

  const __m512i last_words = run_ring(ring, batches, 0, locate_into, build, build, rank_into);
  rank_into(last_words, ring[(batches - 1) & (ring_size - 1)]);

  return lane_total(period_acc, rank_acc);
}

}  // namespace

std::int64_t baseline_lead_rank_sum(const KernelWalk& walk) {
  return walk.m < exact_double_limit ? rank_sum<false, false>(walk) : rank_sum<true, false>(walk);
}

std::int64_t baseline_lead_stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count,
                                           std::int64_t batches, const std::int32_t* residues,
                                           const std::uint64_t* words) {
  return batches > 0 ? stream_rank_sum(walks, walk_count, batches, residues, words) : 0;
}

}  // namespace roughpi::bench_baseline
