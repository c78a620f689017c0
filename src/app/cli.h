// The roughpi command line: pi(X) for each number given, or the tuple counts
// D_k(Y) of one number. Parsing is kept apart from running so that every
// argument is checked before the first (possibly long) count starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace roughpi {

// Largest accepted input: the limit of count_primes.
inline constexpr std::int64_t cli_max_number = 1'000'000'000'000'000'000;

// Reads a whole argument of the form DIGITS, DIGITSeDIGITS (or E) or
// DIGITS^DIGITS, without spaces, whose value lies in 0..10^18 (0^0 refused). Returns null and sets `value`
// on success; otherwise returns what is wrong with it, to follow the quoted
// argument (e.g. "is not a number"), and leaves `value` alone.
const char* parse_number(const char* text, std::int64_t& value);

// An argument as an error line shows it: in single quotes, on one line and
// harmless to a terminal. Control characters, bytes that are not UTF-8, a
// backslash and a quote are escaped (\n, \t, \r, \xHH, \\, \'); an argument
// whose shown form is longer than 40 characters keeps its start and end
// around "..." and is followed by its length, e.g. '1000...0000' (90 characters).
std::string shown_argument(std::string_view arg);

// The whole program on the given streams: results (and the help text) on
// `out`; error, --time and --status lines on `err`. Returns the exit
// status (0 done, 1 failed write, 2 bad input). Builds the wheel tables
// once all arguments are known to be good.
int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace roughpi
