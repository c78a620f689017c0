// Exact integer roots: floating-point estimate, then integer correction.
// Products are formed in unsigned __int128 and stop as soon as they pass n
// (or would pass 2^128), so nothing overflows for any n in range. Cube
// roots, the most frequent, in 64 bits.
#include "support/integer_root.h"

#include <cmath>

namespace roughpi {

namespace {

// Whether r^j > n, without overflow.
bool power_exceeds(std::int64_t r, int j, std::int64_t n) {
  unsigned __int128 p = 1;
  const auto limit = static_cast<unsigned __int128>(n);
  for (int e = 0; e < j; ++e) {
    p *= static_cast<unsigned __int128>(r);
    if (p > limit) return true;
  }
  return false;
}

using u128 = unsigned __int128;

// The same for n up to 2^128, where a product may overflow.
bool power_exceeds_wide(std::int64_t r, int j, u128 n) {
  u128 p = 1;
  for (int e = 0; e < j; ++e) {
    if (__builtin_mul_overflow(p, static_cast<u128>(r), &p) || p > n) return true;
  }
  return false;
}

// Steps an estimate r >= 0 of floor(n^(1/j)) to the exact root.
std::int64_t corrected_root_wide(std::int64_t r, int j, u128 n) {
  while (r > 0 && power_exceeds_wide(r, j, n)) --r;
  while (!power_exceeds_wide(r + 1, j, n)) ++r;
  return r;
}

}  // namespace

std::int64_t integer_root(std::int64_t n, int j) {
  if (j == 1) return n;
  if (j == 2) return integer_sqrt(n);
  if (j == 3) {
    // Every three-factor level takes one, and cbrt costs a third of pow. The
    // root is at most 2^21 - 1, so (r + 1)^3 < 2^64 even from an estimate one
    // or two too high.
    auto r = static_cast<std::uint64_t>(std::cbrt(static_cast<double>(n)));
    const auto un = static_cast<std::uint64_t>(n);
    while (r > 0 && r * r * r > un) --r;
    while ((r + 1) * (r + 1) * (r + 1) <= un) ++r;
    return static_cast<std::int64_t>(r);
  }
  auto r = static_cast<std::int64_t>(std::pow(static_cast<double>(n), 1.0 / j));
  while (r > 0 && power_exceeds(r, j, n)) --r;
  while (!power_exceeds(r + 1, j, n)) ++r;
  return r;
}

std::int64_t integer_sqrt_wide(int128 n) {
  if (fits_int64(n)) return integer_sqrt(static_cast<std::int64_t>(n));
  const auto un = static_cast<u128>(n);
  // The double root is off by up to about 2^-52 of the root (2^10 just below
  // 2^125); one integer Newton step from it leaves an error below one. The
  // estimate is at least 2^31, so the step divides by no zero.
  auto r = static_cast<u128>(std::sqrt(static_cast<double>(n)));
  r = (r + un / r) / 2;
  return corrected_root_wide(static_cast<std::int64_t>(r), 2, un);
}

std::int64_t integer_root_wide(int128 n, int j) {
  if (j == 2) return integer_sqrt_wide(n);
  if (fits_int64(n)) return integer_root(static_cast<std::int64_t>(n), j);
  // For j >= 3 the root is below 2^42, and the estimate's error below one.
  auto r = static_cast<std::int64_t>(std::pow(static_cast<double>(n), 1.0 / j));
  return corrected_root_wide(r, j, static_cast<u128>(n));
}

}  // namespace roughpi
