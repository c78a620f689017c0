// The number grammar of the roughpi command line: DIGITS, DIGITSeDIGITS (or
// E) and DIGITS^DIGITS, with values from 0 to 10^22, the largest input of the
// counts. Values are read in 128 bits and saturated at 10^22 + 1 on the way,
// so no spelling, however long, overflows.
// Cost: linear in the argument's length, at most 74 multiplications per power.
#pragma once

#include "support/int128.h"

namespace roughpi {

// Largest accepted input: the limit of count_primes and count_rough_tuples.
inline constexpr int128 cli_max_number = max_count_input;

// The limit as the messages and the help write it.
inline constexpr const char* cli_max_number_text = "10^22";

// Reads a whole argument of the form DIGITS, DIGITSeDIGITS (or E) or
// DIGITS^DIGITS, without spaces, whose value lies in 0..10^22 (0^0 refused).
// Returns null and sets `value` on success; otherwise returns what is wrong
// with it, to follow the quoted argument (e.g. "is not a number"; a number
// with a minus: negative_number), and leaves `value` alone.
const char* parse_number(const char* text, int128& value);

// "is negative": what parse_number returns for a minus before a number.
extern const char* const negative_number;

}  // namespace roughpi
