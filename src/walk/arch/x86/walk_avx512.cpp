// The AVX-512 walk kernel: eight b per vector, software-pipelined. Compiled
// with AVX-512 F, DQ, VL, BW, VBMI and VPOPCNTDQ; run only where the CPU
// check in walk_dispatch.cpp found them. What bounds a batch differs by core
// (on Zen 5 the scheduler, filled by work waiting on the table words' loads;
// on the Intel Xeon the divider and the two 512-bit ports): figures in
// docs/notes/walk-kernels.md.
//
// Per batch: b = base + eight residues (exact doubles); q = floor(m / b);
// q = P M + r; r located in the rank table as word w and code j; the words
// read; R'(q) = P phi + high(word) + popcount(word << shift(j)).
// One batch alone is one long dependency chain (division, location, the
// words' loads, rank), so batches are pipelined: batch t + depth +
// division_lead is divided, batch t + depth located from its quotient
// estimate (and its word indices stored in a ring),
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
// (docs/notes/ has the comparison). Where b lies below about a sixth
// of sqrt(m) the window is not tried at all (walk_kernels.h: far_batches):
// there it would fail for most batches, and where it fails for some and not
// others the test's mispredictions cost more than it saves. Either way each
// lane gets exactly its own word. The b come from the residue table read in order, so no
// batch depends on the previous one, and no batch past the walk's end is
// touched.
// A walk alone pays the pipeline's fill and drain, a fixed cost whatever its
// length. The stream kernel runs the walks of many pair steps back to back
// through one pipeline instead (each batch within one walk, its lanes past
// that walk's end given a b above m, so that they rank 0), which saves most
// of that on short walks.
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

#include "walk/arch/x86/avx512_stages.h"
#include "walk/walk_kernels.h"

namespace roughpi::walk_detail {

namespace {

using namespace avx512_stages;

// Sum of R'(q) over the walk.
template <bool big_m>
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
  auto locate_into = [&](Slot& slot, auto turn) __attribute__((always_inline)) {
    const __m512d b = next_b();
    const __m512d estimate = take_turn(estimates, estimate_of(c.m_down, b), turn);
    __m512d divisor = b;  // unused below 2^53
    if constexpr (big_m) divisor = take_turn(divisors, b, turn);
    const Located l = locate_estimate<big_m>(c, c.m_down, divisor, estimate);
    slot.shift = l.shift;
    _mm512_store_si512(slot.index, l.word_index);
    // Every batch's periods are added here; the last batch's lanes past the
    // walk's end are taken off at the end.
    period_acc = _mm512_add_pd(period_acc, l.periods);
    last_periods = l.periods;
  };
  const std::uintptr_t word_base = word_base_of(words);
  auto build = [&](const Slot& slot) __attribute__((always_inline)) { return read_words(word_base, slot.index); };
  auto build_far = [&](const Slot& slot) __attribute__((always_inline)) {
    return read_words_apart(word_base, slot.index);
  };

  const std::int64_t batches = (walk.count + lanes - 1) / lanes;
  const auto tail = static_cast<unsigned>(walk.count - (batches - 1) * lanes);
  const auto tail_lanes = static_cast<__mmask8>((1u << tail) - 1);

  auto rank_into = [&](const __m512i& word, const Slot& slot) __attribute__((always_inline)) {
    rank_acc = _mm512_add_epi64(rank_acc, rank_of(word, slot.shift));
  };
  const __m512i last_words = run_ring(ring, batches, walk.far_batches, locate_into, build, build_far, rank_into);
  const Slot& last = ring[(batches - 1) & (ring_size - 1)];
  rank_acc = _mm512_mask_add_epi64(rank_acc, tail_lanes, rank_acc, rank_of(last_words, last.shift));
  period_acc = _mm512_mask_sub_pd(period_acc, static_cast<__mmask8>(~tail_lanes), period_acc,
                                  last_periods);

  return lane_total(period_acc, rank_acc);
}

// The rank words of a stream batch. Its lanes past its walk's end hold the
// quotient 0: the table's first word (index word_index_bias) and the shift
// 64, which rank 0 (the first word's high half is 0). The window is anchored
// at lane 0's word (lane 0 is always within the walk, and its word the
// largest) and holds when every lane lies within the 15 words below it or
// in the first word; those in the first word are given it whole
// (`first_word`), so each lane reads exactly its own word. The table has
// rank_word_front_padding words before its first, so the window may begin
// before it. Else the eight scalar loads.
inline __attribute__((always_inline)) __m512i read_stream_words(std::uintptr_t word_base,
                                                               const std::uint64_t* index,
                                                               __m512i first_word) {
  const std::uint64_t first = index[0];
  const __m512i all = _mm512_load_si512(index);
  const __m512i distance =
      _mm512_sub_epi64(all, _mm512_set1_epi64(static_cast<long long>(first - 15)));
  const __mmask8 near = _mm512_cmplt_epu64_mask(distance, _mm512_set1_epi64(16));
  const __mmask8 at_first =
      _mm512_cmpeq_epi64_mask(all, _mm512_set1_epi64(static_cast<long long>(word_index_bias)));
  if (__builtin_expect(_kortestc_mask8_u8(near, at_first), 1)) {
    const std::uint64_t* window = word_at(word_base, first) - 15;
    return _mm512_mask_blend_epi64(
        near, first_word,
        _mm512_permutex2var_epi64(_mm512_loadu_si512(window), distance, _mm512_loadu_si512(window + 8)));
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
// walk's. Its division queue is shifted batch by batch: taken in turn, as
// in rank_sum, its loop would hold three copies of the test for the walk's
// end, whose outcomes the branch predictor then learns apart (weighed in
// docs/notes/2026-walk-rounds.md).
std::int64_t stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count, std::int64_t batches,
                             const std::int32_t* residues, const std::uint64_t* words) {
  Constants c{};  // only what the floors below 2^53 use is set
  set_common_constants(c);
  const __m512d period = _mm512_set1_pd(static_cast<double>(M));
  const __m512d beyond = _mm512_set1_pd(1152921504606846976.0);  // 2^60

  // The walk whose batches come next: its m and base, the residue index of
  // its next batch and of its last, and the lanes of its last batch that lie
  // past its end. One test per batch: `stop` is the first batch at which
  // either the walk ends or the batch reads into the residue table's padding
  // (the next batch then starts in the next period).
  std::int64_t j = -1;
  __m512d m, base;
  std::int64_t at = 0, last = 0, stop = 0;
  __mmask8 past = 0;
  auto start_walk = [&]() __attribute__((always_inline)) {
    if (++j == walk_count) {  // the batches past the last walk are never located
      at = 0;
      last = stop = INT64_MAX;
      return;
    }
    const QueuedWalk& w = walks[j];
    m = _mm512_set1_pd(w.m);
    base = _mm512_set1_pd(w.base);
    at = w.index;
    const std::int64_t last_lanes = static_cast<std::uint32_t>(w.count - 1) % lanes;  // count >= 1
    last = at + (w.count - 1 - last_lanes);
    past = static_cast<__mmask8>(0xfeu << last_lanes);
    stop = std::min<std::int64_t>(last, phi - lanes);
  };
  start_walk();

  struct alignas(128) Slot {  // a power of two, for the ring
    __m512i shift;
    alignas(64) std::uint64_t index[lanes];
  };
  alignas(2 * ring_size * sizeof(Slot)) Slot ring[ring_size];
  __m512i rank_acc = _mm512_setzero_si512();
  __m512d period_acc = _mm512_setzero_pd();

  // The division stage: the next batch's quotient estimate. It divides up to
  // division_lead batches past the last walk's end (from the residue table's
  // start, with the last walk's m and base), and they are never located.
  __m512d estimates[division_lead];
  auto divide_next = [&]() __attribute__((always_inline)) {
    __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residues + at))));
    if (__builtin_expect(at < stop, 1)) {
      at += lanes;
      return estimate_of(m, b);
    }
    if (at == last) {  // the walk's last batch
      b = _mm512_mask_mov_pd(b, past, beyond);
      const __m512d estimate = estimate_of(m, b);
      start_walk();
      return estimate;
    }
    // The batch read into the padding: the walk goes on in the next period.
    at += lanes - phi;
    last -= phi;
    stop = last;
    base = _mm512_add_pd(base, period);
    return estimate_of(m, b);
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
  const __m512i first_word = _mm512_set1_epi64(static_cast<long long>(words[0]));
  auto build = [word_base, first_word](const Slot& slot) __attribute__((always_inline)) {
    return read_stream_words(word_base, slot.index, first_word);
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
  return walk.m < exact_double_limit ? rank_sum<false>(walk) : rank_sum<true>(walk);
}

}  // namespace roughpi::walk_detail
