// The command-line number grammar: accepted spellings with their values,
// rejected ones with their messages, and the overflow guards checked against
// powers computed independently (in 128 bits, and as decimal strings). The
// limit is 10^22, past 2^64, so values are compared in decimal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/number_parser.h"

namespace roughpi {
namespace {

constexpr int128 untouched = -12345;

struct Accepted {
  const char* text;
  const char* value;  // in decimal
};

const Accepted accepted[] = {
    {"0", "0"},
    {"1", "1"},
    {"7", "7"},
    {"000123", "123"},
    {"1000000000000000000", "1000000000000000000"},
    {"9223372036854775807", "9223372036854775807"},    // 2^63 - 1
    {"9223372036854775808", "9223372036854775808"},    // 2^63
    {"18446744073709551616", "18446744073709551616"},  // 2^64
    {"10000000000000000000000", "10000000000000000000000"},
    {"9999999999999999999999", "9999999999999999999999"},
    {"00000000000000000000000000000010000000000000000000000", "10000000000000000000000"},  // zeros do not count
    {"1e12", "1000000000000"},
    {"1E3", "1000"},
    {"25e2", "2500"},
    {"0e5", "0"},
    {"5e0", "5"},
    {"1e18", "1000000000000000000"},
    {"1e19", "10000000000000000000"},
    {"1e22", "10000000000000000000000"},
    {"1e0000000000000000000000022", "10000000000000000000000"},
    {"1000000000e13", "10000000000000000000000"},
    {"0e99999999999999999999", "0"},  // zero times any power of ten
    {"10^3", "1000"},
    {"10^22", "10000000000000000000000"},
    {"2^63", "9223372036854775808"},
    {"2^64", "18446744073709551616"},
    {"2^73", "9444732965739290427392"},
    {"3^46", "8862938119652501095929"},
    {"9999999999999999999999^1", "9999999999999999999999"},
    {"1^1000", "1"},
    {"1^99999999999999999999", "1"},
    {"0^5", "0"},
    {"2^0", "1"},
    {"999999999999999999999999999999^0", "1"},  // above the limit as a base, but the power is 1
};


TEST(ParseNumber, AcceptedForms) {
  for (const Accepted& c : accepted) {
    int128 value = untouched;
    const char* problem = parse_number(c.text, value);
    EXPECT_EQ(problem, nullptr) << c.text << ": " << problem;
    EXPECT_EQ(to_decimal(value), c.value) << c.text;
  }
}

struct Rejected {
  const char* text;
  const char* problem;
};

const char* const not_number = "is not a number";
const char* const big = "is larger than 10^22";

const Rejected rejected[] = {
    {"", not_number},
    {" ", not_number},
    {" 5", not_number},
    {"5 ", not_number},
    {"5\n", not_number},
    {"+5", not_number},
    {"-5", "is negative"},
    {"-1e30", "is negative"},
    {"--5", not_number},
    {"-0", not_number},
    {"1.5", not_number},
    {"1.5e3", not_number},
    {"1e-3", not_number},
    {"1e+3", not_number},
    {"2^-1", not_number},
    {"0x10", not_number},
    {"1,000", not_number},
    {"1_000", not_number},
    {"1 000", not_number},
    {"100abc", not_number},
    {"abc", not_number},
    {"e3", not_number},
    {"^3", not_number},
    {"1e", not_number},
    {"10^", not_number},
    {"1e3e3", not_number},
    {"2^3^2", not_number},
    {"1e^3", not_number},
    {"1 e3", not_number},
    {"1d3", not_number},
    {"\xd9\xa1", not_number},  // ARABIC-INDIC DIGIT ONE is not an ASCII digit
    {"inf", not_number},
    {"99999999999999999999abc", not_number},  // the grammar is checked before the size
    {"10000000000000000000001", big},
    {"99999999999999999999999", big},
    {"100000000000000000000000000000000000000000000000000", big},  // past 2^128 as digits
    {"340282366920938463463374607431768211457", big},             // 2^128 + 1
    {"1e23", big},
    {"10e22", big},
    {"2e22", big},
    {"10000000000000000000001e0", big},
    {"1e99999999999999999999", big},
    {"1e340282366920938463463374607431768211457", big},
    {"10^23", big},
    {"2^74", big},
    {"2^128", big},
    {"3^47", big},
    {"10000000000000000000001^1", big},
    {"2^99999999999999999999", big},
    {"0^0", "is undefined"},
    {"000^000", "is undefined"},
};

TEST(ParseNumber, RejectedForms) {
  for (const Rejected& c : rejected) {
    int128 value = untouched;
    const char* problem = parse_number(c.text, value);
    ASSERT_NE(problem, nullptr) << "'" << c.text << "' accepted as " << to_decimal(value);
    EXPECT_STREQ(problem, c.problem) << "'" << c.text << "'";
    EXPECT_TRUE(value == untouched) << "'" << c.text << "'";
  }
}

// b^e for every small base against exact 128-bit arithmetic, and m e k
// against the decimal string of m followed by k zeros: either the exact value
// (when it is at most 10^22) or too large.
TEST(ParseNumber, PowersAgreeWithExactArithmetic) {
  const std::string limit = "10000000000000000000000";
  const auto check = [&](const std::string& text, const std::string& exact) {
    int128 value = untouched;
    const char* problem = parse_number(text.c_str(), value);
    const bool within = exact.size() < limit.size() || (exact.size() == limit.size() && exact <= limit);
    if (within) {
      EXPECT_EQ(problem, nullptr) << text;
      EXPECT_EQ(to_decimal(value), exact) << text;
    } else {
      EXPECT_STREQ(problem, big) << text;
    }
  };
  // Exact as long as the limit is not passed; once past it, the digits only
  // need to stay past it (base <= 1000 keeps the product below 2^84).
  const auto exact_power = [](int128 base, int exponent) {
    int128 result = 1;
    for (int e = 0; e < exponent && result <= max_count_input; ++e) result *= base;
    return to_decimal(result);
  };
  for (int base = 1; base <= 1000; base += (base < 20 ? 1 : 37)) {
    for (int exponent = 0; exponent <= 80; ++exponent) {
      check(std::to_string(base) + "^" + std::to_string(exponent), exact_power(base, exponent));
    }
  }
  const char* const mantissas[] = {"1", "2", "9", "10", "11", "99", "123456789", "999999999999999999",
                                   "1000000000000000000", "9999999999999999999999", "10000000000000000000000"};
  for (const std::string m : mantissas) {
    for (int exponent = 0; exponent <= 30; ++exponent) {
      check(m + "e" + std::to_string(exponent), m == "0" ? m : m + std::string(exponent, '0'));
    }
  }
}

}  // namespace
}  // namespace roughpi
