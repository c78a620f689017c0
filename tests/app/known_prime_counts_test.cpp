// The table of the published pi(10^n) that the benchmark table checks its
// rows against, every entry checked against libprimecount (another method,
// another implementation) as far as it is quick, and nothing outside 1..22;
// and the scripts' copy of it (scripts/known_prime_counts.py), read line by
// line, entry for entry the same. Cost: a few microseconds.
#include <gtest/gtest.h>

#include <primecount.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/known_prime_counts.h"

namespace roughpi {
namespace {

TEST(KnownPrimeCounts, EveryPowerOfTenAgreesWithLibprimecount) {
  std::int64_t x = 1;
  for (int n = 1; n <= 18; ++n) {
    x *= 10;
    EXPECT_EQ(known_prime_count_of_power_of_ten(n), primecount_pi(x)) << "10^" << n;
  }
  EXPECT_EQ(known_prime_count_of_power_of_ten(18), 24739954287740860);
  // From 10^21 on the value passes 2^63: the wide entries must keep every digit.
  EXPECT_EQ(to_decimal(known_prime_count_of_power_of_ten(22)), "201467286689315906290");
  for (int n : {-1, 0, 23, 100}) EXPECT_EQ(known_prime_count_of_power_of_ten(n), -1) << n;
}

// compare.py and plot.py judge a record's counts by their own table: were it
// to drift from the program's, the scripts and the program would disagree on
// which count is right.
TEST(KnownPrimeCounts, ScriptsTableIsTheProgramsTable) {
  std::ifstream file(ROUGHPI_KNOWN_COUNTS_TABLE);
  ASSERT_TRUE(file) << "cannot read " << ROUGHPI_KNOWN_COUNTS_TABLE;
  std::vector<std::string> values;  // values[n - 1]: the line of 10^n
  bool inside = false;
  bool closed = false;
  for (std::string line; std::getline(file, line);) {
    if (!inside) {
      inside = line == "PI_OF_POWER_OF_TEN = {";
      continue;
    }
    if (line == "}") {
      closed = true;
      break;
    }
    // Every line inside is an entry, "    N: DIGITS,": one read wrongly would
    // go unchecked.
    const std::size_t colon = line.find(": ");
    const auto digits = [](const std::string& text) {
      return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    ASSERT_TRUE(line.rfind("    ", 0) == 0 && colon != std::string::npos && line.back() == ',' &&
                digits(line.substr(4, colon - 4)) && digits(line.substr(colon + 2, line.size() - colon - 3)))
        << "not an entry: '" << line << "'";
    // In order from 10^1 with none left out, so n alone says which entry it is.
    ASSERT_EQ(line.substr(4, colon - 4), std::to_string(values.size() + 1)) << line;
    values.push_back(line.substr(colon + 2, line.size() - colon - 3));
  }
  ASSERT_TRUE(inside && closed) << "no table PI_OF_POWER_OF_TEN = { ... } in " << ROUGHPI_KNOWN_COUNTS_TABLE;
  ASSERT_EQ(values.size(), static_cast<std::size_t>(known_prime_count_last_exponent));
  for (int n = 1; n <= known_prime_count_last_exponent; ++n) {
    EXPECT_EQ(values[n - 1], to_decimal(known_prime_count_of_power_of_ten(n))) << "10^" << n;
  }
}

}  // namespace
}  // namespace roughpi
