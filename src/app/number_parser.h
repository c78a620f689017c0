// The number grammar of the roughpi command line: DIGITS, DIGITSeDIGITS (or
// E) and DIGITS^DIGITS, with values from 0 to 10^18. Values are saturated at
// 10^18 + 1 while they are read, so no spelling, however long, overflows.
// Cost: linear in the argument's length, at most 60 multiplications per power.
#pragma once

#include <cstdint>

namespace roughpi {

// Largest accepted input: the limit of count_primes.
inline constexpr std::int64_t cli_max_number = 1'000'000'000'000'000'000;

// Reads a whole argument of the form DIGITS, DIGITSeDIGITS (or E) or
// DIGITS^DIGITS, without spaces, whose value lies in 0..10^18 (0^0 refused). Returns null and sets `value`
// on success; otherwise returns what is wrong with it, to follow the quoted
// argument (e.g. "is not a number"), and leaves `value` alone.
const char* parse_number(const char* text, std::int64_t& value);

}  // namespace roughpi
