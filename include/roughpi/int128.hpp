// The 128-bit integer of roughpi's counts: signed (the sums subtract), wide
// enough for every count and every sum of one up to x = 10^22; and its
// decimal text, which the standard library does not give.
#pragma once

#include <string>

#include "roughpi.h"

namespace roughpi {

using int128 = __int128;

// n in decimal, with a leading '-' if negative ("37607912018"). Cost: one
// division by ten per digit, at most 40.
ROUGHPI_API std::string to_decimal(int128 n);

}  // namespace roughpi
