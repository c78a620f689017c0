// Test helper: the benchmark table that roughpi-bench would print for the
// same rows, x, pi(x) and times, so that a table printed by roughpi can be
// compared with it byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/benchmark_driver.h"
#include "app/run_program.h"
#include "primes/prime_count.h"
#include "read_back.h"

namespace roughpi {

// The table as roughpi-bench prints it: the header, then for each row the
// bytes that the benchmark's own row printing gives for x, pi(x) and the
// times the row shows.
inline std::string table_with_times_of(const std::string& table, std::int32_t rows) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(print_benchmark_header(f));
  const std::vector<std::string> lines = lines_of(table);
  const double ln10 = std::log(10.0);
  std::int64_t x = 10;
  std::int32_t previous = 0;
  for (std::int32_t row = 0; row < rows; ++row, x *= 10) {
    const std::size_t line = 5 + static_cast<std::size_t>(row);  // after the five header lines
    if (line >= lines.size()) break;
    long long count = 0;
    int ms = 0, seconds = 0;
    double ratio = 0;
    // Columns after "x(10^e): ": count, milliseconds, seconds, ratio.
    EXPECT_EQ(std::sscanf(lines[line].c_str() + lines[line].find("): ") + 3, "%lld %d : %d: x%lf",
                          &count, &ms, &seconds, &ratio),
              4)
        << lines[line];
    EXPECT_TRUE(print_row_start(f, x, ln10));
    EXPECT_TRUE(print_row_end(f, count_primes(x), ms, previous));
    previous = ms;
  }
  return read_back(f);
}

}  // namespace roughpi
