// The walk of the pair steps whose bound m passes 2^63, where the 64-bit
// walks stop (pair_walk.h): the same sum L(m, v), scalar, with m in 128 bits.
// Such pair bounds occur only at the top of a count (D_2 from y = 2^63 on,
// D_3 with a first factor below y / 2^63, ...), so this walk carries a small
// share of the walked b. Per b:
//   b > m >> 64 (nearly all b): q = floor(m / b) < 2^64 by one division of
//     128 by 64 bits (on x86-64 a single DIV, whose quotient fits by this
//     test), and R'(q) = P phi + R'(r) from q = P M + r in 64 bits, where
//     P phi <= 2^64 / M * phi < 2^62;
//   b <= m >> 64: q >= 2^64, divided and ranked in 128 bits.
// The rank sum is kept in 128 bits: over a walk it is about half of m.
// Cost: one division and one read of the compact rank table per b; it reads
// only the tables roughpi builds at start-up (compact ranks, rough residues).
#include <cstdint>

#include "walk/pair_walk.h"
#include "walk/walk_common.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"

namespace roughpi {

namespace {

using u128 = unsigned __int128;
using walk_detail::M;
using walk_detail::phi;

// floor(n / d) for n < d * 2^64, so that the quotient fits 64 bits.
inline std::uint64_t divide_to_64(u128 n, std::uint64_t d) {
#if defined(__x86_64__) && defined(__GNUC__)
  std::uint64_t quotient, remainder;
  __asm__("divq %[d]"
          : "=a"(quotient), "=d"(remainder)
          : "a"(static_cast<std::uint64_t>(n)), "d"(static_cast<std::uint64_t>(n >> 64)), [d] "rm"(d));
  return quotient;
#else
  return static_cast<std::uint64_t>(n / d);
#endif
}

// R'(q), the number of rough n <= q, for q < 2^64. The residue's successor
// may be M itself, which the compact rank table ranks as phi.
inline __attribute__((always_inline)) std::uint64_t rank_at_or_below(std::uint64_t q) {
  const std::uint64_t periods = q / M;
  const std::uint64_t r = q - periods * M;
  return periods * phi + static_cast<std::uint64_t>(compact_rank_of_residue(static_cast<std::int64_t>(r) + 1));
}

inline __attribute__((always_inline)) u128 rank_at_or_below_wide(u128 q) {
  const u128 periods = q / M;
  const auto r = static_cast<std::int64_t>(q - periods * M);
  return periods * phi + static_cast<u128>(compact_rank_of_residue(r + 1));
}

inline __attribute__((always_inline)) int128 walk_wide(int128 m, std::int64_t v, std::int64_t s) {
  const std::int64_t rank_v = compact_rank(v);
  const std::int64_t count = s > v ? compact_rank(s + 1) - rank_v - 1 : 0;
  if (count <= 0) return 0;
  const auto um = static_cast<u128>(m);
  const auto high = static_cast<std::uint64_t>(um >> 64);  // b <= high: q >= 2^64
  // The gaps come from neighbouring rough residues, the one table every way
  // of building the tables makes (entry phi is M + 1, so the wrap gap is 2
  // as well).
  std::int32_t i = walk_detail::rough_index_of(v, rank_v);
  const std::int32_t* residues = rough_residues;
  std::int64_t b = v;
  u128 rank_sum = 0;
  for (std::int64_t n = 0; n < count; ++n) {
    b += residues[i + 1] - residues[i];
    if (++i == phi) i = 0;
    const auto ub = static_cast<std::uint64_t>(b);
    rank_sum += ub > high ? u128{rank_at_or_below(divide_to_64(um, ub))}
                          : rank_at_or_below_wide(um / ub);
  }
  // R(b) = R(v) + 1 + j for the j-th b (walk_common.h, walk_result).
  return static_cast<int128>(rank_sum) - static_cast<int128>(count) * (rank_v + 2) -
         static_cast<int128>(count) * (count - 1) / 2;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) int128 walk_wide_popcnt(int128 m, std::int64_t v,
                                                              std::int64_t s) {
  return walk_wide(m, v, s);
}
const bool use_popcnt = cpu_has_popcnt();
#else
int128 walk_wide_popcnt(int128 m, std::int64_t v, std::int64_t s) { return walk_wide(m, v, s); }
const bool use_popcnt = true;
#endif

}  // namespace

int128 pair_walk_sum_wide(int128 m, std::int64_t v, std::int64_t s) {
  return use_popcnt ? walk_wide_popcnt(m, v, s) : walk_wide(m, v, s);
}

}  // namespace roughpi
