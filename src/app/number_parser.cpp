// The number grammar (number_parser.h). Values only need comparing with the
// limit, so anything above it is held as limit + 1; this keeps 20-digit
// inputs and huge exponents free of overflow.
#include "app/number_parser.h"

namespace roughpi {

namespace {

const char* const not_a_number = "is not a number";
const char* const too_large = "is larger than 10^18";
const char* const undefined_power = "is undefined";

constexpr std::int64_t saturated = cli_max_number + 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }  // ASCII only, whatever the locale

// Reads one or more digits at p. Returns the position after them, or null if
// there is no digit.
const char* read_digits(const char* p, std::int64_t& value) {
  if (!is_digit(*p)) return nullptr;
  value = 0;
  for (; is_digit(*p); ++p) {
    const std::int64_t digit = *p - '0';
    value = value > (cli_max_number - digit) / 10 ? saturated : value * 10 + digit;
  }
  return p;
}

std::int64_t saturated_power(std::int64_t base, std::int64_t exponent) {
  if (exponent == 0) return 1;
  if (base <= 1) return base;
  std::int64_t result = 1;
  // base >= 2, so this ends within 60 rounds whatever the exponent.
  for (std::int64_t e = 0; e < exponent; ++e) {
    if (result > cli_max_number / base) return saturated;
    result *= base;
  }
  return result;
}

}  // namespace

const char* parse_number(const char* text, std::int64_t& value) {
  std::int64_t base = 0;
  const char* p = read_digits(text, base);
  if (p == nullptr) return not_a_number;
  if (*p == '\0') {
    if (base > cli_max_number) return too_large;
    value = base;
    return nullptr;
  }
  const char op = *p;
  if (op != 'e' && op != 'E' && op != '^') return not_a_number;
  std::int64_t exponent = 0;
  p = read_digits(p + 1, exponent);
  if (p == nullptr || *p != '\0') return not_a_number;

  std::int64_t result = 0;
  if (op == '^') {
    if (base == 0 && exponent == 0) return undefined_power;
    result = saturated_power(base, exponent);
  } else if (base != 0) {
    const std::int64_t scale = saturated_power(10, exponent);
    result = base > cli_max_number / scale ? saturated : base * scale;
  }
  if (result > cli_max_number) return too_large;
  value = result;
  return nullptr;
}

}  // namespace roughpi
