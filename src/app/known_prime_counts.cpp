// The table of pi(10^n) (known_prime_counts.h).
#include "known_prime_counts.h"

namespace roughpi {

namespace {

// From 10^21 on a count passes 2^63, past any integer literal, so those rows
// are written in two halves: high * 10^18 + low.
constexpr int128 e18 = wide_power_of_ten(18);

constexpr int128 known_counts[23] = {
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
    234057667276344607,  // 10^19
    2220819602560918840,  // 10^20
    21 * e18 + 127269486018731928,  // 10^21
    201 * e18 + 467286689315906290,  // 10^22
};

}  // namespace

int128 known_prime_count_of_power_of_ten(int n) {
  return n >= 1 && n <= known_prime_count_last_exponent ? known_counts[n] : -1;
}

}  // namespace roughpi
