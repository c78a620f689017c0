// The walk of the pair step:
//   L(m, v) = sum over rough b with v < b <= s of (count_rough_in_range(b, m / b) - 1),
// where v is rough and s <= floor(sqrt(m)) (s below the root walks a part of
// the range, so a long walk can be split). With R(X) = number of rough n < X
// each term is R(m/b + 1) - R(b) - 1, and the walked b are consecutive rough
// numbers, so R(b) runs up by one per step: the sum of R(b) over the walk is
// an arithmetic series and each b needs only the one rank R(m/b + 1).
//
// Interchangeable walks give identical sums for every m < 2^63:
//   literal - one 64-bit division and two reads of rough_prefix per b;
//   compact - one division and one read of the 647 KB compact rank table;
//   neon    - (AArch64) two b per vector: quotients and ranks' word
//             locations in doubles, software-pipelined table reads;
//   neon-recip - (AArch64) the same without division: each quotient from a
//             reciprocal of b (a table below M, Newton steps above) and one
//             exact remainder;
//   avx2    - (x86-64) four b per vector, one scalar table read and popcount
//             per b;
//   avx512  - (x86-64) eight b per vector, software-pipelined, table reads
//             included.
// The fastest one the CPU has is chosen at start-up (walk_dispatch.cpp, with
// the CPU check of each instruction-set family under arch/; on AArch64 by
// the core). A build holds only its own family's vector walks; the scalar
// ones are everywhere.
// The walks keep no mutable state: any number of threads may walk at once.
#pragma once

#include <cstdint>

#include "support/int128.h"
#include "walk/walk.h"
#include "walk/pair_bounds.h"
#include "wheel/counting_tables.h"

namespace roughpi {

// The kernels of one walk, looked up once per count and handed down in each
// working record (pair_step.h), so that a pair step pays one indirect call
// and no switch, and counts with different walks can run at once.
struct PairBounds;
struct QueuedWalk;
struct WalkKernels {
  WalkMethod method;
  // The walk handed R(v) and the count of b in (v, s]; null for literal.
  std::int64_t (*ranked)(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count);
  // The stream of short walks; null if the walk has none.
  std::int64_t (*stream)(const QueuedWalk* walks, std::int64_t n);
  // The pair bounds in vectors; null if the walk has none.
  void (*pair_bounds)(std::int64_t n, std::int64_t base, std::int32_t index, std::int64_t count,
                      PairBounds& out);
};
// The kernels of a walk this CPU runs (refused: roughpi::error).
const WalkKernels& walk_kernels(WalkMethod method);
// Those of best_walk_method(), the default of every count.
const WalkKernels& default_walk_kernels();

// L(m, v) with the walk `walk`; v rough, v >= 1, s <= floor(sqrt(m)).
std::int64_t pair_walk_sum(const WalkKernels& walk, std::int64_t m, std::int64_t v, std::int64_t s);

// The same, for a caller that already has R(v), the number of rough n < v, and
// `count`, the number of rough b in (v, s]: the fast walks then need no
// further rank.
std::int64_t pair_walk_sum(const WalkKernels& walk, std::int64_t m, std::int64_t v, std::int64_t s,
                           std::int64_t rank_v, std::int64_t count);

// L(m, v) for a pair bound m past 2^63 - 1, where the walks above stop (any
// m < 2^125 works): scalar, in 128 bits, whatever the current method, about
// as fast as the compact walk; v rough, s <= floor(sqrt(m)).
int128 pair_walk_sum_wide(int128 m, std::int64_t v, std::int64_t s);

// Walks of consecutive pair steps run back to back through one pipeline (a
// stream), so that a short walk does not pay the pipeline's fill and drain
// alone. Only the avx512 walk streams, and only walks with m < 2^53 and at
// most max_stream_walk_count b; longer walks hide that cost on their own.
// A queued walk is kept as the stream reads it: its b are base +
// rough_residues[index + j] for j < count, the index wrapping to 0 (and base
// growing by M) at phi; m and base are exact doubles. A pair step that walks
// the rough numbers in order has its next walk's place at hand, so it pays
// no division to find it.
struct QueuedWalk {
  double m;
  double base;  // a multiple of M
  std::int32_t index;
  std::int32_t count;  // 1 <= count <= max_stream_walk_count
};
inline constexpr std::int64_t max_stream_walk_count = 1024;
// The walk of `count` b after rough v, R(v) = rank_v, in the queue's form.
QueuedWalk queued_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count);
// A walk's L(m, v) is its sum of R(floor(m / b) + 1) less
// queued_walk_offset (wheel/counting_tables.h).
// The sum of R(floor(m / b) + 1) over every b of n <= max_stream_walks walks
// with m < 2^53 (less each walk's offset, the sum of its L(m, v)).
inline constexpr std::int64_t max_stream_walks = 64;
// Only for a walk that streams (walk.stream not null).
std::int64_t pair_walk_rank_sum_stream(const WalkKernels& walk, const QueuedWalk* walks, std::int64_t n);

// The bounds of many consecutive pair steps at once (pair_bounds.h).
// Only for a walk that has them (walk.pair_bounds not null);
// 1 <= count <= max_pair_bounds, 0 <= index < phi, base a multiple of M.
void compute_pair_bounds(const WalkKernels& walk, std::int64_t n, std::int64_t base, std::int32_t index,
                         std::int64_t count, PairBounds& out);

// Each walk on its own, for tests and benchmarks. The method must be available on this CPU, and not literal
// where R(v) and the count are given.
std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v,
                                std::int64_t rank_v, std::int64_t count);
std::int64_t pair_walk_sum_literal(std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                   std::int64_t count);

}  // namespace roughpi
