// An independent count of D_k(y) for 128-bit y, for the tests past 2^63:
// the ordered recursion on the first factor,
//   D_k(y) = sum over rough a >= 23 with a * 23^(k-1) <= y of D_(k-1)(floor(y / a)),
// with D_2 by the hyperbola,
//   D_2(z) = 2 * sum over rough a, 23 <= a <= s, of N(floor(z / a)) - N(s)^2,
//   s = floor(sqrt(z)), N(t) = number of rough n in [23, t],
// and D_1 = N. It counts ordered tuples directly (no weights, no multiplicities,
// no pair step, no walk) and shares no code with the counting: the rough a
// come from its own residue list and N from its own table of rough flags and
// counts, both built by trial division, all in unsigned 128-bit arithmetic. Counts of tuples whose factors are all at
// least some u come the same way (ordered_tuples).
// Cost: each (bound, length) that the recursion meets is counted once (the
// orderings of a prefix share their bound), and each D_2 walks the rough a up
// to sqrt(z): cheap for k close to log_23(y) and for k = 2 up to y of a few
// times 2^64 (seconds).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "roughpi/int128.hpp"

namespace roughpi::oracle {

using u128 = unsigned __int128;

inline constexpr std::uint64_t modulus = 9699690;  // 2 * 3 * ... * 19

// The residues in [1, modulus) with no prime factor up to 19, by trial division.
inline const std::vector<std::uint32_t>& rough_residue_list() {
  static const std::vector<std::uint32_t> list = [] {
    std::vector<std::uint32_t> r;
    for (std::uint32_t n = 1; n < modulus; ++n) {
      bool rough = true;
      for (std::uint32_t p : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u}) rough = rough && n % p != 0;
      if (rough) r.push_back(n);
    }
    return r;
  }();
  return list;
}

// One bit per integer of a period, set for the rough ones, and for each
// 64-bit word the number of rough integers before it.
struct RoughFlags {
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> before;
};

inline const RoughFlags& rough_flags() {
  static const RoughFlags flags = [] {
    RoughFlags f;
    f.bits.assign(modulus / 64 + 1, 0);
    for (std::uint32_t r : rough_residue_list()) f.bits[r / 64] |= std::uint64_t{1} << (r % 64);
    std::uint32_t count = 0;
    for (std::uint64_t word : f.bits) {
      f.before.push_back(count);
      count += static_cast<std::uint32_t>(__builtin_popcountll(word));
    }
    return f;
  }();
  return flags;
}

// Number of rough n with 1 <= n <= t.
inline u128 rough_up_to(u128 t) {
  const RoughFlags& f = rough_flags();
  const u128 periods = t / modulus;
  const auto r = static_cast<std::uint64_t>(t - periods * modulus);
  const std::uint64_t at_or_below = ~std::uint64_t{0} >> (63 - r % 64);
  return periods * rough_residue_list().size() + f.before[r / 64] +
         static_cast<std::uint64_t>(__builtin_popcountll(f.bits[r / 64] & at_or_below));
}

// Number of rough n with u <= n <= t (0 if t < u), for u >= 1.
inline u128 rough_between(u128 u, u128 t) { return t < u ? 0 : rough_up_to(t) - rough_up_to(u - 1); }

inline u128 exact_sqrt(u128 z) {
  auto r = static_cast<u128>(std::sqrt(static_cast<long double>(z)));
  while (r * r > z) --r;
  while ((r + 1) * (r + 1) <= z) ++r;
  return r;
}

// Calls f(a) for every rough a with u <= a <= last, in order.
template <class F>
void for_each_rough(u128 u, u128 last, F&& f) {
  const std::vector<std::uint32_t>& residues = rough_residue_list();
  u128 base = u / modulus * modulus;
  auto i = static_cast<std::size_t>(
      std::lower_bound(residues.begin(), residues.end(), static_cast<std::uint32_t>(u - base)) -
      residues.begin());
  for (;;) {
    for (; i < residues.size(); ++i) {
      const u128 a = base + residues[i];
      if (a > last) return;
      f(a);
    }
    i = 0;
    base += modulus;
  }
}

// Ordered pairs (a, b) of rough numbers, both at least u, with a * b <= z.
inline u128 ordered_pairs(u128 z, u128 u) {
  const u128 s = exact_sqrt(z);
  if (s < u) return 0;
  u128 half = 0;
  for_each_rough(u, s, [&](u128 a) { half += rough_between(u, z / a); });
  const u128 both_small = rough_between(u, s);
  return 2 * half - both_small * both_small;
}

struct Known {
  struct Hash {
    std::size_t operator()(u128 key) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key) ^
                                        static_cast<std::uint64_t>(key >> 64) * 0x9e3779b97f4a7c15);
    }
  };
  std::unordered_map<u128, u128, Hash> counts[64];  // by length
};

inline u128 ordered_tuples(u128 y, int k, u128 u, Known& known) {
  if (k == 1) return rough_between(u, y);
  const auto found = known.counts[k].find(y);
  if (found != known.counts[k].end()) return found->second;
  if (k == 2) return known.counts[k].emplace(y, ordered_pairs(y, u)).first->second;
  // The first factor a leaves room for k - 1 more, each at least u.
  u128 rest = 1;
  for (int e = 1; e < k && rest <= y; ++e) rest *= u;
  u128 total = 0;
  if (rest <= y) {
    for_each_rough(u, y / rest, [&](u128 a) { total += ordered_tuples(y / a, k - 1, u, known); });
  }
  known.counts[k].emplace(y, total);
  return total;
}

// Ordered k-tuples (1 <= k < 64) of rough numbers, each at least u >= 23,
// with product at most y.
inline u128 ordered_tuples(u128 y, int k, u128 u) {
  Known known;
  return ordered_tuples(y, k, u, known);
}

// D_k(y).
inline int128 tuples(int128 y, int k) {
  return static_cast<int128>(ordered_tuples(static_cast<u128>(y), k, 23));
}

}  // namespace roughpi::oracle
