// Decimal text of 128-bit integers (see wide_integer.h): one division by
// ten per digit, at most 40 digits; and the checked narrowing of a count.
#include "support/wide_integer.h"

#include "support/fatal_error.h"

namespace roughpi {

std::string to_decimal(wide_int n) {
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

std::int64_t narrow_count(wide_int n) {
  if (!fits_int64(n)) {
    fatal_error(exit_internal_error, "internal error: the count %s does not fit 64 bits",
                to_decimal(n).c_str());
  }
  return static_cast<std::int64_t>(n);
}

}  // namespace roughpi
