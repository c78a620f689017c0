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

#include "support/wide_integer.h"
#include "tuples/walk/pair_bounds.h"

namespace roughpi {

// In order of preference, worst first (on AArch64 the core decides between
// the two neon walks); each CPU runs a few of them.
enum class WalkMethod { literal, compact, neon, neon_recip, avx2, avx512 };
inline constexpr WalkMethod all_walk_methods[] = {WalkMethod::literal,    WalkMethod::compact,
                                                  WalkMethod::neon,       WalkMethod::neon_recip,
                                                  WalkMethod::avx2,       WalkMethod::avx512};

// Whether this CPU runs the walk (a walk of another instruction-set family:
// never).
bool walk_method_available(WalkMethod method);
// Whether this build has the walk: the scalar walks and those of its own
// instruction-set family.
bool walk_method_built(WalkMethod method);
// What the walk needs of the CPU, e.g. "AVX2, FMA, BMI2"; empty if nothing.
const char* walk_method_needs(WalkMethod method);
// Whether the CPU counts bits in one instruction (x86-64: POPCNT; the other
// families always), for the scalar code's ranks.
bool cpu_has_popcnt();
// The walk chosen at start-up: the last of all_walk_methods this CPU runs,
// or, on AArch64, the one its core runs faster (walk_arm.cpp).
WalkMethod best_walk_method();
// The core that choice was made for where the core decided it: its name,
// e.g. "neoverse-n2", "midr:0x..." for a core not in the table, or "unknown";
// "" where the CPU's features alone decide (x86-64, other CPUs).
const char* best_walk_core();
// Builds what the current walk reads beyond the counting tables (neon-recip:
// 13 MB of reciprocals), so that no timed count pays for it; otherwise the
// walk builds it on first use. Call after the wheel tables are built.
void prepare_walk_tables();
const char* walk_method_name(WalkMethod method);
// The method with this name; false if there is none.
bool walk_method_from_name(const char* name, WalkMethod& method);

// The method the pair step uses. A method the CPU lacks is refused (false).
// Set it only while no count runs.
bool set_walk_method(WalkMethod method);
WalkMethod current_walk_method();

// L(m, v) with the current method; v rough, v >= 1, s <= floor(sqrt(m)).
std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s);

// The same, for a caller that already has R(v), the number of rough n < v, and
// `count`, the number of rough b in (v, s]: the fast walks then need no
// further rank.
std::int64_t pair_walk_sum(std::int64_t m, std::int64_t v, std::int64_t s, std::int64_t rank_v,
                           std::int64_t count);

// L(m, v) for a pair bound m past 2^63 - 1, where the walks above stop (any
// m < 2^125 works): scalar, in 128 bits, whatever the current method, about
// as fast as the compact walk; v rough, s <= floor(sqrt(m)).
wide_int pair_walk_sum_wide(wide_int m, std::int64_t v, std::int64_t s);

// A walk kept outside the library (a benchmark's baseline): while set, the
// pair step calls it in place of the fast methods, with R(v) and the count of
// b in (v, s]. Null restores the chosen method. Set it only while no count runs.
using ExternalWalk = std::int64_t (*)(std::int64_t m, std::int64_t v, std::int64_t s,
                                      std::int64_t rank_v, std::int64_t count);
void set_external_walk(ExternalWalk walk);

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
// A walk's L(m, v) is its sum of R(floor(m / b) + 1) less this: the sum of
// R(b) + 1 over its b, which are consecutive rough numbers from the one
// after v on, R(b) = R(v) + 1 + j for the j-th.
inline std::int64_t queued_walk_offset(std::int64_t rank_v, std::int64_t count) {
  return count * (rank_v + 2) + count * (count - 1) / 2;
}
// Whether pair steps should queue their walks into streams: the current
// method streams and no external walk is set.
bool walk_stream_enabled();
// The sum of R(floor(m / b) + 1) over every b of n <= max_stream_walks walks
// with m < 2^53 (less each walk's offset, the sum of its L(m, v)).
inline constexpr std::int64_t max_stream_walks = 64;
std::int64_t pair_walk_rank_sum_stream(const QueuedWalk* walks, std::int64_t n);

// The bounds of many consecutive pair steps at once (pair_bounds.h).
// Whether the current method computes pair bounds in vectors.
bool pair_bounds_enabled();
// 1 <= count <= max_pair_bounds, 0 <= index < phi, base a multiple of M.
void compute_pair_bounds(std::int64_t n, std::int64_t base, std::int32_t index,
                         std::int64_t count, PairBounds& out);

// Each walk on its own, whatever the current method, for tests and
// benchmarks. The method must be available on this CPU, and not literal
// where R(v) and the count are given.
std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_with(WalkMethod method, std::int64_t m, std::int64_t v,
                                std::int64_t rank_v, std::int64_t count);
std::int64_t pair_walk_sum_literal(std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t s);
std::int64_t pair_walk_sum_compact(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                   std::int64_t count);

}  // namespace roughpi
