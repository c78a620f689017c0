// The AVX-512 walk kernel: eight b per vector, software-pipelined. Compiled
// with AVX-512 F, DQ, VL, BW, VBMI and VPOPCNTDQ; run only where the CPU
// check in walk_dispatch.cpp found them. About 1.0 cycle per b in a long walk
// on Zen 5 (the scalar compact walk: ~13).
//
// Per batch: b = base + eight residues (exact doubles); q = floor(m / b);
// q = P M + r; r located in the rank table as word w and code j; the words
// read; R'(q) = P phi + high(word) + popcount(word << shift(j)).
// One batch alone is a dependency chain of about 100 cycles, so batches are
// pipelined: batch t + depth + division_lead is divided, batch t + depth
// located from its quotient estimate (and its word indices stored in a ring),
// while the words of batch t + 1 are read and batch t is ranked.
// The ring's slots are addressed by pointer, the next one by an add and a
// mask and the one depth ahead by flipping one address bit (the ring is
// aligned to twice its size), so the loop spends few instructions on them.
// Reading the words: the b of a batch are close, so above about a fifth of
// sqrt(m) the eight quotients differ by less than 16 words' span (120
// integers each): there the words come from two vector loads of the 16
// words from the batch's last (smallest) word on and one permutation,
// chosen lane by lane by each word's distance from it. Elsewhere, and in any
// batch whose distances are not all in 0..15 (a period boundary inside the
// batch), the word indices are read back from memory by scalar loads and the
// words by eight scalar loads: on Zen 5 that is far cheaper than moving the
// indices lane by lane from vector registers, and than a gather
// (bench/tuples/walk_bench compares both). Where b lies below about a sixth
// of sqrt(m) the window is not tried at all (walk_kernels.h: far_batches):
// there it would fail for most batches, and where it fails for some and not
// others the test's mispredictions cost more than it saves. Either way each
// lane gets exactly its own word. The b come from the residue table read in order, so no
// batch depends on the previous one, and no batch past the walk's end is
// touched.
// A walk alone costs about 20 ns more than its b: the pipeline's fill and
// drain. The stream kernel runs the walks of many pair steps back to back
// through one pipeline instead (each batch within one walk, its lanes past
// that walk's end masked out), which saves most of that on short walks.
//
// Exactness. Every value below is an integer below 2^53 and so exact in a
// double, and every floor below is exact:
//   Quotient, m < 2^53: m / b rounded toward zero has floor(m / b) as its
//     integer part (floor(m / b) is a double at or below m / b, and the
//     rounded value stays below floor(m / b) + 1).
//   Quotient, m >= 2^53, m in [2^(e-1), 2^e): every b > m >> 51 >= 2^(e-52),
//     so m / b < 2^51. m_down = m rounded toward zero loses less than
//     ulp(m) = 2^(e-53), less than b / 2, and the division rounded toward
//     zero loses less than ulp(2^51) = 1/4; both shrink the estimate, by less
//     than 1 in all: its floor is q or q - 1. With t the exact (FMA) remainder
//     m_down - (floor + 1) b, the quotient is floor + 1 exactly when
//     t + (m - m_down) >= 0.
//   Floors by FMA with the addend 2^52 and rounding toward zero: the exact
//     sum x + 2^52 (x in [0, 2^52)) rounds to 2^52 + floor(x), whose low
//     mantissa bits hold floor(x).
//   Periods: P = floor(e / M) from the quotient estimate e times 1/M rounded
//     down. e < q + 1 <= (P + 1) M, so it is never too large. e >= q - 1
//     (e >= q for m < 2^53), so it falls one short only when r = 0 or 1 (0
//     for m < 2^53): then the residue taken is r + M, and the rank table
//     ranks M and M + 1 as phi plus the ranks of 0 and 1.
//   Rank location: floor(r * 16/15 rounded up) = 128 w + j (walk_kernels.h).
//   Period sums: a lane adds at most count / 8 values of P < 2^28, and over a
//     whole walk the sum of P stays below 2^45 for every m < 2^63. A stream
//     (m < 2^53, so P < 2^26) has at most max_stream_walks walks of at most
//     max_stream_walk_count b: a lane adds at most 2^13 values, below 2^39.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "tuples/walk/walk_kernels.h"

namespace roughpi::walk_detail {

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
// where a batch's waiting instructions keep later batches from entering (on
// Zen 5 adding independent instructions to a batch costs almost nothing,
// adding dependent ones after a load or the division costs 3-5% each).
// Measured on Zen 5 (walk_bench W1/m=1e14 and W2, interleaved, ring depth 8):
// one batch ahead 0.96 of the time, two 0.90, three 0.87-0.90; four gains
// nothing more in a long walk and loses 5-10% in the walk streams, six spill.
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

// The pipeline's depth, measured on Zen 5 (a power of two, for the ring):
// with the division in the locate stage, 2 batches ahead 0.53 ns per b, 4:
// 0.51, 6: 0.43, 8 to 10: 0.40, and no more beyond; with the division
// division_lead batches ahead of it, 8 batches 0.325 (W1/m=1e14, W2), 16
// 0.29, 32 no better than 16.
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
  // The division stage: the next batch's b and its quotient estimate. It
  // divides up to division_lead batches past the walk's last: their b are
  // read from the residue table as any batch's (within its padding) and they
  // are never located.
  auto next_b = [&]() __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next))));
    next += lanes;
    if (__builtin_expect(next >= period_end, 0)) {
      next -= phi;
      base = _mm512_add_pd(base, period);
    }
    return b;
  };
  __m512d estimates[division_lead];
  [[maybe_unused]] __m512d divisors[division_lead];  // above 2^53 only
  for (int i = 0; i < division_lead; ++i) {
    const __m512d b = next_b();
    estimates[i] = estimate_of(c.m_down, b);
    if constexpr (big_m) divisors[i] = b;
  }
  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d b = next_b();
    const __m512d estimate = shift_in(estimates, estimate_of(c.m_down, b));
    __m512d divisor = b;  // unused below 2^53
    if constexpr (big_m) divisor = shift_in(divisors, b);
    const Located l = locate_estimate<big_m>(c, c.m_down, divisor, estimate);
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

// The rank words of a stream batch. Its lanes past its walk's end hold the
// quotient 0, so their word index is the table's first (word_index_bias);
// they are read as the zero word, which ranks 0 at any shift. The window is
// anchored at lane 0's word (lane 0 is always within the walk, and its word
// the largest): it holds when every lane either lies within the 15 words
// below it or past the walk's end. Else the eight scalar loads, which read
// the first word for those lanes, and R'(0) = 0 from it too.
inline __attribute__((always_inline)) __m512i read_stream_words(std::uintptr_t word_base,
                                                               const std::uint64_t* index) {
  const std::uint64_t first = index[0];
  const __m512i all = _mm512_load_si512(index);
  const __m512i distance =
      _mm512_sub_epi64(all, _mm512_set1_epi64(static_cast<long long>(first - 15)));
  const __mmask8 near = _mm512_cmplt_epu64_mask(distance, _mm512_set1_epi64(16));
  const __mmask8 within = _mm512_cmpneq_epi64_mask(
      all, _mm512_set1_epi64(static_cast<long long>(word_index_bias)));
  if (__builtin_expect(_ktestc_mask8_u8(near, within), 1)) {  // no lane within the walk is far
    const std::uint64_t* window = word_at(word_base, first) - 15;
    return _mm512_maskz_permutex2var_epi64(near, _mm512_loadu_si512(window), distance,
                                           _mm512_loadu_si512(window + 8));
  }
  return read_words_apart(word_base, index);
}

// Sum of R'(q) over a stream of walks with m < 2^53, run back to back through
// one pipeline, so that a short walk does not pay the pipeline's fill and
// drain on its own. The batches are made here, as the locate stage needs
// them: each belongs to one walk. A walk's last batch has its lanes past the
// walk's end set to b = 2^60 > m: their quotient, periods and rank are 0, so
// no batch carries a mask of its lanes and no sum is masked. The floors are
// those of the single walk below 2^53, with the batch's m in place of the
// walk's.
std::int64_t stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count, std::int64_t batches,
                             const std::int32_t* residues, const std::uint64_t* words) {
  Constants c{};  // only what the floors below 2^53 use is set
  set_common_constants(c);
  const __m512d period = _mm512_set1_pd(static_cast<double>(M));
  const __m512d beyond = _mm512_set1_pd(1152921504606846976.0);  // 2^60

  // The walk whose batches come next: its m, base and residue index, and how
  // many of its b are still to come.
  std::int64_t j = 0;
  __m512d m = _mm512_set1_pd(walks[0].m);
  __m512d base = _mm512_set1_pd(walks[0].base);
  const std::int32_t* next = residues + walks[0].index;
  const std::int32_t* const period_end = residues + phi;
  std::int64_t left = walks[0].count;

  struct alignas(128) Slot {  // a power of two, for the ring
    __m512i shift;
    alignas(64) std::uint64_t index[lanes];
  };
  alignas(2 * ring_size * sizeof(Slot)) Slot ring[ring_size];
  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();

  // The division stage: the next batch's quotient estimate. It divides up to
  // division_lead batches past the last walk's end: their b continue that
  // walk's through the residue table (within its padding), and they are
  // never located.
  __m512d estimates[division_lead];
  auto divide_next = [&]() __attribute__((always_inline)) {
    __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next))));
    next += lanes;
    if (__builtin_expect(next >= period_end, 0)) {  // the batch read into the padding: the next starts in the next period
      next -= phi;
      base = _mm512_add_pd(base, period);
    }
    left -= lanes;
    if (__builtin_expect(left > 0, 1)) return estimate_of(m, b);
    // The walk's last batch: lanes left + lanes (1..8) on lie past its end.
    b = _mm512_mask_mov_pd(b, static_cast<__mmask8>(0xffu << (left + lanes)), beyond);
    const __m512d estimate = estimate_of(m, b);
    if (++j < walk_count) {
      m = _mm512_set1_pd(walks[j].m);
      base = _mm512_set1_pd(walks[j].base);
      next = residues + walks[j].index;
      left = walks[j].count;
    } else {
      left = INT64_MAX;  // the batches past the last walk are never located
    }
    return estimate;
  };
  for (int i = 0; i < division_lead; ++i) estimates[i] = divide_next();
  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    const __m512d estimate = shift_in(estimates, divide_next());
    const Located l = locate_below_2_53(c, estimate);
    slot.shift = l.shift;
    period_acc = _mm512_add_pd(period_acc, l.periods);
    _mm512_store_si512(slot.index, l.word_index);
  };
  const std::uintptr_t word_base = word_base_of(words);
  auto build = [word_base](const Slot& slot) __attribute__((always_inline)) {
    return read_stream_words(word_base, slot.index);
  };
  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_add_epi64(rank_acc, rank_of(word, slot.shift));
  };

  const __m512i last_words = run_ring(ring, batches, 0, locate_into, build, build, rank_into);
  rank_into(last_words, ring[(batches - 1) & (ring_size - 1)]);

  return lane_total(period_acc, rank_acc);
}

// R'(q) for eight located quotients: the words by one gather (a pair
// step's two ranks land anywhere in the table, so no window helps here).
inline __attribute__((always_inline)) __m512i rank_of_located(const std::uint64_t* words,
                                                              const Located& l) {
  const __m512i word_mask = _mm512_set1_epi64(0xffffffff);
  const __m512i word = _mm512_i64gather_epi64(_mm512_and_si512(l.word_index, word_mask),
                                              reinterpret_cast<const long long*>(words), 8);
  const __m512d period_ranks = _mm512_mul_pd(l.periods, _mm512_set1_pd(static_cast<double>(phi)));
  return _mm512_add_epi64(_mm512_cvttpd_epi64(period_ranks), rank_of(word, l.shift));
}

// The pair bounds of consecutive rough v, eight per vector; n < 2^53, so n,
// v, m, s and the quotients are exact doubles. m and floor(m / v) are the
// walk's quotients below 2^53; the root: sqrt(m) rounded toward zero is the
// largest double at or below sqrt(m), so at least the integer s, and below
// s + 1, so its floor is s. The ranks are located from these estimates as
// the walk's are (the root's estimate lies in [s, s + 1) as a quotient's
// does). The lanes of the last vector past `count` hold the bounds of the
// residue table's next entries, which the caller does not read.
void pair_bounds(std::int64_t n, std::int64_t base, std::int32_t index, std::int64_t count,
                 const std::int32_t* residues, const std::uint64_t* words, PairBounds& out) {
  Constants c;
  set_common_constants(c);
  const __m512d n_vector = _mm512_set1_pd(static_cast<double>(n));
  __m512d base_vector = _mm512_set1_pd(static_cast<double>(base));
  const std::int32_t* r = residues + index;
  for (std::int64_t l = 0; l < count; l += lanes) {
    const __m512d v = _mm512_add_pd(
        base_vector, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r))));
    r += lanes;
    if (r >= residues + phi) {  // the batch read into the padding: the next starts in the next period
      r -= phi;
      base_vector = _mm512_add_pd(base_vector, _mm512_set1_pd(static_cast<double>(M)));
    }
    const __m512d m = _mm512_roundscale_pd(_mm512_div_round_pd(n_vector, v, rz), rz);
    const __m512d root_estimate = _mm512_sqrt_round_pd(m, rz);
    const __m512d root = _mm512_roundscale_pd(root_estimate, rz);
    const Located quotient = locate<false>(c, m, v);
    const Located root_location = locate_quotient(c, root, periods_of(c, root_estimate));
    _mm512_store_si512(out.v + l, _mm512_cvttpd_epi64(v));
    _mm512_store_si512(out.m + l, _mm512_cvttpd_epi64(m));
    _mm512_store_si512(out.root + l, _mm512_cvttpd_epi64(root));
    _mm512_store_si512(out.rank_above_quotient + l, rank_of_located(words, quotient));
    _mm512_store_si512(out.rank_above_root + l, rank_of_located(words, root_location));
  }
}

}  // namespace

void avx512_pair_bounds(std::int64_t n, std::int64_t base, std::int32_t index, std::int64_t count,
                        const std::int32_t* residues, const std::uint64_t* words,
                        PairBounds& out) {
  pair_bounds(n, base, index, count, residues, words, out);
}

std::int64_t avx512_stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count,
                                    std::int64_t batches, const std::int32_t* residues,
                                    const std::uint64_t* words) {
  return batches > 0 ? stream_rank_sum(walks, walk_count, batches, residues, words) : 0;
}

std::int64_t avx512_rank_sum(const KernelWalk& walk) {
  return walk.m < exact_double_limit ? rank_sum<false, false>(walk) : rank_sum<true, false>(walk);
}

std::int64_t avx512_rank_sum_gather(const KernelWalk& walk) {
  return walk.m < exact_double_limit ? rank_sum<false, true>(walk) : rank_sum<true, true>(walk);
}

}  // namespace roughpi::walk_detail
