// The table run (table_run.h). A run's time runs from the previous clock
// reading (the previous run's end, or the previous row's, or the start before
// the header) to the end of its count, as roughpi-bench times its rows; the
// table shows the median, truncated to whole milliseconds. The CPU share is
// measured over the counts only, from the process CPU time read around each.
#include "table_run.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "benchmark_driver.h"
#include "output_file.h"
#include "known_prime_counts.h"
#include "fatal_error.h"
#include "app_platform.h"

namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int failed_output(std::FILE* err) {
  const int error = errno;
  std::fprintf(err, "%s: cannot write the output: %s\n", program_name(), std::strerror(error));
  std::fflush(err);
  return exit_internal_error;
}

// Whole milliseconds as the table shows them; a median beyond 24.8 days
// does not fit the column and is held at its largest value.
std::int32_t table_ms(double ms) {
  return ms >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(ms);
}

}  // namespace

int run_table(const TableRun& table, const RowCounter& counter, RunRecord& record, std::FILE* out,
              std::FILE* err) {
  int status = exit_success;
  Clock::time_point previous_reading = Clock::now();
  if (!print_benchmark_header(out)) return failed_output(err);
  const double ln10 = std::log(10.0);
  std::int32_t previous_ms = 0;
  int128 x = 10;
  for (std::int32_t exponent = 1; exponent <= table.last_exponent; ++exponent, x *= 10) {
    if (!print_row_start(out, x, ln10)) return failed_output(err);
    RowRecord row;
    row.x = x;
    row.exponent = exponent;
    row.known = known_prime_count_of_power_of_ten(exponent);
    for (std::int32_t run = 0; run < table.runs; ++run) {
      const double cpu_before = process_cpu_seconds();
      const Clock::time_point start = Clock::now();
      const int128 count = counter.count(counter.context, x, run == 0 ? &row.tuple_counts : nullptr);
      const Clock::time_point end = Clock::now();
      record.run.counted_cpu_seconds += process_cpu_seconds() - cpu_before;
      record.run.counted_seconds += std::chrono::duration<double>(end - start).count();
      row.ms.push_back(ms_between(previous_reading, end));
      previous_reading = end;
      // The record keeps the first count, or the first that is wrong.
      if (run == 0 || (row.verified && count != row.known)) row.pi = count;
      if (count != row.known) row.verified = false;
    }
    const std::int32_t ms = table_ms(median_of(row.ms));
    if (!print_row_end(out, row.pi, ms, previous_ms)) return failed_output(err);
    previous_ms = ms;
    if (!row.verified) {
      std::fprintf(err, "%s: pi(%s) = %s differs from the known value %s\n", program_name(),
                   to_decimal(x).c_str(), to_decimal(row.pi).c_str(), to_decimal(row.known).c_str());
      std::fflush(err);
      status = exit_internal_error;
    }
    record.rows.push_back(std::move(row));
  }
  for (const RecordExport& file : table.exports) {
    const std::string problem = write_output_file(file.path, "the record", file.format(record));
    if (problem.empty()) continue;
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    std::fflush(err);
    status = exit_internal_error;
  }
  return status;
}

}  // namespace roughpi
