// Decimal text of 128-bit integers (support/int128.h): one division by
// ten per digit, at most 40 digits; and the checked narrowing of a count.
#include "support/int128.h"

#include "roughpi/error.hpp"

namespace roughpi {

std::string to_decimal(int128 n) {
  const bool negative = n < 0;
  // Unsigned, so that -2^127 has a magnitude too.
  auto magnitude = negative ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

std::int64_t narrow_count(int128 n) {
  if (!fits_int64(n)) {
    throw error("internal error: the count " + to_decimal(n) + " does not fit 64 bits");
  }
  return static_cast<std::int64_t>(n);
}

}  // namespace roughpi
