// The stages of the AVX-512 walk kernels (walk_avx512.cpp), shared with the
// baselines the walk benchmark keeps: a batch's quotient estimate, its
// location in the rank table, its words and its rank, and the ring that
// pipelines them. Every floor is exact by the notes at the top of
// walk_avx512.cpp. Include only in files compiled with AVX-512 F, DQ, VL, BW,
// VBMI and VPOPCNTDQ.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "walk/walk_kernels.h"

namespace roughpi::walk_detail::avx512_stages {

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

// The quotient estimate m_down / b rounded toward zero: m_down is m rounded
// toward zero, c.m_down for a single walk, the batch's own m in a walk stream.
inline __attribute__((always_inline)) __m512d estimate_of(__m512d m_down, __m512d b) {
  return _mm512_div_round_pd(m_down, b, rz);
}

// Below 2^53 the floor of the estimate is q, and P comes from the estimate
// too, in parallel with the floor (see the exactness notes).
inline __attribute__((always_inline)) Located locate_below_2_53(const Constants& c,
                                                                __m512d estimate) {
  return locate_quotient(c, _mm512_roundscale_pd(estimate, rz), periods_of(c, estimate));
}

// A batch located from its quotient estimate (and, above 2^53, its b).
template <bool big_m>
inline __attribute__((always_inline)) Located locate_estimate(const Constants& c, __m512d m_down,
                                                              __m512d b, __m512d estimate) {
  if constexpr (!big_m) {
    (void)m_down;
    (void)b;
    return locate_below_2_53(c, estimate);
  } else {
    const __m512d above =
        _mm512_sub_pd(_mm512_add_round_pd(estimate, c.floor_shift, rz), c.floor_shift_less_one);
    const __m512d t = _mm512_fnmadd_pd(above, b, m_down);
    const __m512d q =
        _mm512_mask_sub_pd(above, _mm512_cmp_pd_mask(t, c.minus_m_rest, _CMP_LT_OQ), above, c.one);
    // P from the estimate too, in parallel with the correction; see the notes.
    return locate_quotient(c, q, periods_of(c, estimate));
  }
}

template <bool big_m>
inline __attribute__((always_inline)) Located locate(const Constants& c, __m512d m_down, __m512d b) {
  return locate_estimate<big_m>(c, m_down, b, estimate_of(m_down, b));
}

// The divisions run this many batches ahead of the rest of the locate stage.
// The division's latency is the longest in a batch, and every instruction of
// the locate stage after it would otherwise wait for it in the scheduler,
// where a batch's waiting instructions keep later batches from entering:
// what costs is instructions that wait on a load or the division, not their
// number. division_lead is the smallest lead past which a long walk gains
// nothing; a longer one costs the walk streams, and six entries no longer
// fit in registers (the leads measured: docs/notes/walk-kernels.md).
constexpr int division_lead = 3;

// What the division stage hands the locate stage waits in a shift register
// of division_lead entries: one plain array per kind of value, which the
// compiler keeps in registers (an array of structs went to the stack).
// Returns the oldest entry and puts `newest` in.
template <class T>
inline __attribute__((always_inline)) T shift_in(T (&queue)[division_lead], T newest) {
  const T oldest = queue[0];
  for (int i = 0; i + 1 < division_lead; ++i) queue[i] = queue[i + 1];
  queue[division_lead - 1] = newest;
  return oldest;
}

// The same queue taken in turn, without moving its entries: in a run of
// division_lead batches, the i-th takes entry i (the oldest) and puts the
// newest in its place, so that after the run the oldest is again entry 0.
// Shifted, the queue costs a register move per entry and batch, which the
// compiler does not unroll away. `Turn` is std::integral_constant<int, i>,
// or `Shifted` for a batch outside such a run.
struct Shifted {};
template <class T, class Turn>
inline __attribute__((always_inline)) T take_turn(T (&queue)[division_lead], T newest, Turn) {
  if constexpr (std::is_same_v<Turn, Shifted>) {
    return shift_in(queue, newest);
  } else {
    const T oldest = queue[Turn::value];
    queue[Turn::value] = newest;
    return oldest;
  }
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

// The pipeline's depth (a power of two, for the ring): deep enough that a
// batch's words have arrived by the time it is ranked, with its division
// division_lead batches before its locate stage; deeper gains nothing and
// costs the fill and drain of every walk (the depths weighed:
// docs/notes/walk-kernels.md).
constexpr std::int64_t ring_depth = 16;
constexpr std::int64_t ring_size = 2 * ring_depth;  // the slot depth ahead is one bit away

// The pipeline: batch t + ring_depth is located (its division made
// division_lead batches before) while the words of batch t + 1 are read and
// batch t is ranked. Ranks every batch but the last and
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
  // A locate stage that takes its queue in turn (take_turn) is run in
  // rounds of division_lead batches; one that only shifts it, batch by batch.
  constexpr bool in_turns = std::is_invocable_v<Locate&, Slot&, Shifted>;
  auto locate = [&](Slot& s, auto turn) __attribute__((always_inline)) {
    if constexpr (in_turns) {
      locate_into(s, turn);
    } else {
      locate_into(s);
    }
  };
  for (std::int64_t k = 0; k < ring_depth && k < batches; ++k) locate(ring[k], Shifted{});
  __m512i current = build(ring[0]);
  Slot* slot = ring;
  // One step: batch t + ring_depth located (while there is one), the words
  // of batch t + 1 read, batch t ranked.
  auto step = [&](auto&& build_next, bool locate_ahead, auto turn) __attribute__((always_inline)) {
    Slot* next_slot = after(slot);
    if (locate_ahead) {
      locate(*reinterpret_cast<Slot*>(reinterpret_cast<std::uintptr_t>(slot) ^ (ring_bytes / 2)),
             turn);
    }
    const __m512i next = build_next(*next_slot);
    rank_into(current, *slot);
    current = next;
    slot = next_slot;
  };
  // `n` steps that locate ahead: in rounds where the stage takes turns.
  auto steps_ahead = [&](auto&& build_next, std::int64_t n) __attribute__((always_inline)) {
    if constexpr (in_turns) {
      for (; n >= division_lead; n -= division_lead) {
        [&]<int... i>(std::integer_sequence<int, i...>) __attribute__((always_inline)) {
          (step(build_next, true, std::integral_constant<int, i>{}), ...);
        }(std::make_integer_sequence<int, division_lead>{});
      }
    }
    for (; n > 0; --n) step(build_next, true, Shifted{});
  };
  // The batches below the window's reach: no test whose outcome would flip
  // from batch to batch where the window begins to hold. Counted down, so
  // each loop keeps one counter.
  const std::int64_t ahead = std::max<std::int64_t>(batches - ring_depth, 0);
  const std::int64_t far = std::max<std::int64_t>(std::min(far_batches - 1, ahead), 0);
  steps_ahead(build_far, far);
  steps_ahead(build, ahead - far);
  for (std::int64_t n = batches - 1 - ahead; n > 0; --n) step(build, false, Shifted{});
  return current;
}

}  // namespace roughpi::walk_detail::avx512_stages
