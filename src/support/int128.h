// The 128-bit integer of the counts past 2^63 (roughpi::int128, the public
// type), the largest input the counting takes, and the integer's decimal
// text. Only the top of a count needs it: the input x or y, its roots,
// D_k(y) and every running sum of it, the Linnik sum and pi(x). Every
// pair step and factor level whose bound is below 2^63 runs in 64 bits.
// Signed, because the sums subtract (a range count less one, the Moebius
// signs).
//
// Why x <= 10^22 is safe, value by value (bounds at x = 10^22):
//   x, y, level and pair bounds    < 2^74, far inside 127 bits;
//   roots and walked b             sqrt(10^22) = 10^11 < 2^37, 64 bits;
//   tuple lengths                  k <= log_23(x) <= 16, weights <= 16! < 2^45;
//   D_k(y)                         <= y^s F(s)^k for every s > 1 (Rankin), F the
//                                  Dirichlet series of the rough numbers above 1:
//                                  at most 5.4e24 < 2^83, for k = 5;
//   the Linnik sum                 terms D * lcm(1..13)^2 / (i k): their absolute
//                                  values add up to less than 2^119.1 < 2^127.
// What fails first above it: at x = 23^17 (about 1.41e23) tuple length and root
// index 17 appear, and the Linnik scale lcm(1..13)^2 has no factor 17; up to
// there the sum's terms stay below 2^123.3 and nothing else comes near its
// type's limit.
#pragma once

#include <cstdint>
#include <string>

#include "roughpi/int128.hpp"

namespace roughpi {

inline constexpr int128 wide_power_of_ten(int e) {
  int128 p = 1;
  for (int i = 0; i < e; ++i) p *= 10;
  return p;
}

// The largest x of count_primes and y of count_rough_tuples.
inline constexpr int128 max_count_input = wide_power_of_ten(22);

inline constexpr bool fits_int64(int128 n) { return n >= INT64_MIN && n <= INT64_MAX; }

// n as a 64-bit count, for the entry points that return one; a count that
// does not fit throws roughpi::error ("internal error: ..."), never a wrong
// count.
std::int64_t narrow_count(int128 n);

}  // namespace roughpi
