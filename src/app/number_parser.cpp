// The number grammar (number_parser.h). Values only need comparing with the
// limit, so anything above it is held as limit + 1; with the limit below
// 2^74 every step (a digit appended, a product of two held values) stays far
// inside 127 bits, and 30-digit inputs or huge exponents cannot overflow.
#include "number_parser.h"

#include <string>

namespace roughpi {

namespace {

const char* const not_a_number = "is not a number";
const std::string too_large = std::string("is larger than ") + cli_max_number_text;
const char* const undefined_power = "is undefined";

constexpr int128 saturated = cli_max_number + 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }  // ASCII only, whatever the locale

// Reads one or more digits at p. Returns the position after them, or null if
// there is no digit.
const char* read_digits(const char* p, int128& value) {
  if (!is_digit(*p)) return nullptr;
  value = 0;
  for (; is_digit(*p); ++p) {
    const int digit = *p - '0';
    value = value > (cli_max_number - digit) / 10 ? saturated : value * 10 + digit;
  }
  return p;
}

int128 saturated_power(int128 base, int128 exponent) {
  if (exponent == 0) return 1;
  if (base <= 1) return base;
  int128 result = 1;
  // base >= 2, so this ends within 74 rounds whatever the exponent.
  for (int128 e = 0; e < exponent; ++e) {
    if (result > cli_max_number / base) return saturated;
    result *= base;
  }
  return result;
}

}  // namespace

const char* const negative_number = "is negative";

const char* parse_number(const char* text, int128& value) {
  // A minus before a number is one the grammar has no room for: said so,
  // as the library says it, rather than "not a number".
  if (text[0] == '-') {
    int128 magnitude = 0;
    const char* problem = parse_number(text + 1, magnitude);
    const bool number = (problem == nullptr && magnitude > 0) || problem == too_large.c_str();
    return number ? negative_number : not_a_number;
  }
  int128 base = 0;
  const char* p = read_digits(text, base);
  if (p == nullptr) return not_a_number;
  if (*p == '\0') {
    if (base > cli_max_number) return too_large.c_str();
    value = base;
    return nullptr;
  }
  const char op = *p;
  if (op != 'e' && op != 'E' && op != '^') return not_a_number;
  int128 exponent = 0;
  p = read_digits(p + 1, exponent);
  if (p == nullptr || *p != '\0') return not_a_number;

  int128 result = 0;
  if (op == '^') {
    if (base == 0 && exponent == 0) return undefined_power;
    result = saturated_power(base, exponent);
  } else if (base != 0) {
    const int128 scale = saturated_power(10, exponent);
    result = base > cli_max_number / scale ? saturated : base * scale;
  }
  if (result > cli_max_number) return too_large.c_str();
  value = result;
  return nullptr;
}

}  // namespace roughpi
