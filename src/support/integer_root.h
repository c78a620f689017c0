// Exact integer roots floor(n^(1/j)) for 0 <= n <= 2^63 - 1, and in 128 bits
// for 0 <= n < 2^125.
// A double-precision estimate is corrected in integer arithmetic: the
// floating-point root alone can be one too high just below a perfect power
// (sqrt near 67108865^2 - 1, cube roots near v^3), which would try a value
// whose j-th power exceeds n, or one too low at and above v^3, which would
// lose the tuples that start with v. Cost: one pow, cbrt or sqrt and a few
// multiplications (in 128 bits, one 128-bit division more for the square root).
#pragma once

#include <cmath>
#include <cstdint>

#include "support/int128.h"

namespace roughpi {

// floor(sqrt(n)) for n >= 0. Inline: every pair step takes one.
inline std::int64_t integer_sqrt(std::int64_t n) {
  auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
  // The estimate is within one or two of the root for every 63-bit n;
  // (r + 1)^2 <= (3037000500)^2 < 2^64 fits an unsigned 64-bit product.
  const auto un = static_cast<std::uint64_t>(n);
  while (r > 0 && static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(r) > un) --r;
  while (static_cast<std::uint64_t>(r + 1) * static_cast<std::uint64_t>(r + 1) <= un) ++r;
  return r;
}

// floor(n^(1/j)) for n >= 0 and j >= 1.
std::int64_t integer_root(std::int64_t n, int j);

// The same for 0 <= n < 2^125 (the square root and one more fit 63 bits),
// and j >= 2.
std::int64_t integer_sqrt_wide(int128 n);
std::int64_t integer_root_wide(int128 n, int j);

}  // namespace roughpi
