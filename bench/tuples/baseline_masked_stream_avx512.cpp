// Baseline for the walk benchmark: the AVX-512 walk stream as it was while
// each batch carried a mask of its lanes within its walk (made per batch in
// the division stage, kept with the batch in the ring, and applied to both
// sums). The code below is that kernel unchanged but for its name; its
// stages are the current kernels' (avx512_stages.h). Compiled with AVX-512
// F, DQ, VL, BW, VBMI and VPOPCNTDQ; run only where the CPU has them.
#include <immintrin.h>

#include <cstdint>

#include "baseline_walks.h"
#include "tuples/walk/arch/x86/avx512_stages.h"
#include "tuples/walk/walk_kernels.h"

namespace roughpi::bench_baseline {

using namespace walk_detail;
using namespace walk_detail::avx512_stages;

namespace {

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

  // The division stage: the next batch's quotient estimate and its lanes
  // within its walk. It divides up to division_lead batches past the last
  // walk's end: their b continue that walk's through the residue table
  // (within its padding), they have no live lanes, and they are never
  // located.
  __m512d estimates[division_lead];
  __mmask8 lives[division_lead];
  auto divide_next = [&](__m512d& estimate, __mmask8& live) __attribute__((always_inline)) {
    const __m512d b = _mm512_add_pd(
        base, _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next))));
    live = static_cast<__mmask8>(left >= lanes ? 0xff : left > 0 ? (1u << left) - 1 : 0);
    estimate = estimate_of(m, b);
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
  for (int i = 0; i < division_lead; ++i) divide_next(estimates[i], lives[i]);
  auto locate_into = [&](Slot& slot) __attribute__((always_inline)) {
    __m512d newest;
    __mmask8 newest_live;
    divide_next(newest, newest_live);
    const __m512d estimate = shift_in(estimates, newest);
    const __mmask8 live = shift_in(lives, newest_live);
    const Located l = locate_below_2_53(c, estimate);
    slot.shift = l.shift;
    slot.live = live;
    period_acc = _mm512_mask_add_pd(period_acc, live, period_acc, l.periods);
    _mm512_store_si512(slot.index, l.word_index);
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

std::int64_t baseline_masked_stream_rank_sum(const QueuedWalk* walks, std::int64_t walk_count,
                                             std::int64_t batches, const std::int32_t* residues,
                                             const std::uint64_t* words) {
  return batches > 0 ? stream_rank_sum(walks, walk_count, batches, residues, words) : 0;
}

}  // namespace roughpi::bench_baseline
