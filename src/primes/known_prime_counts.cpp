// The table of pi(10^n) (known_prime_counts.h).
#include "primes/known_prime_counts.h"

namespace roughpi {

namespace {

// The table is indexed by the exponent n, so entry 0 is a placeholder the accessor never returns.
// The largest value is below 2^55.
constexpr std::int64_t known_counts[19] = {
    -1,                 // 10^0: not a row of the table
    4,                  // 10^1
    25,                 // 10^2
    168,                // 10^3
    1229,               // 10^4
    9592,               // 10^5
    78498,              // 10^6
    664579,             // 10^7
    5761455,            // 10^8
    50847534,           // 10^9
    455052511,          // 10^10
    4118054813,         // 10^11
    37607912018,        // 10^12
    346065536839,       // 10^13
    3204941750802,      // 10^14
    29844570422669,     // 10^15
    279238341033925,    // 10^16
    2623557157654233,   // 10^17
    24739954287740860,  // 10^18
};

}  // namespace

std::int64_t known_prime_count_of_power_of_ten(int n) {
  // The range check keeps any n outside 1..18, negatives included, from indexing the array; for
  // example, n = 19 gives -1.
  return n >= 1 && n <= 18 ? known_counts[n] : -1;
}

}  // namespace roughpi
