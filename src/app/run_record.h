// The record of one `roughpi --table` run, as data: the program and its
// build, the machine, how the run was made, and for every row each run's
// time, pi(x) checked against its known value, and the tuple counts the
// count was made of with their work (walked b, pair steps). The writers
// (record_formats.h) turn it into JSON, CSV and Markdown; what is derived
// (medians, ratios, the growth exponent, the warnings) is computed here once,
// so all formats agree. The JSON form is versioned: record_schema names it.
// Cost: negligible beside the counts (a least-squares fit over <= 18 rows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/int128.h"
#include "run/counting_team.h"

namespace roughpi {

inline constexpr const char* record_schema = "roughpi-record/1";

struct BuildRecord {
  std::string compiler;    // "GNU 12.2.0", "Clang 14.0.6"
  std::string build_type;  // CMake's, e.g. "Release"
  std::string flags;       // the compiler flags of that build type, e.g. "-O2"
  bool optimized = true;   // built with optimization (__OPTIMIZE__)
  bool sanitizers = false; // built under AddressSanitizer or ThreadSanitizer
};

struct MachineRecord {
  std::string cpu;
  std::string vendor;
  std::vector<std::string> features;
  std::int64_t logical_cpus = 0;
  std::int64_t usable_cpus = 0;
  std::int64_t memory_bytes = 0;  // 0: the system did not say
  std::string os_name;
  std::string os_version;
};

struct RunInfo {
  std::string start;  // UTC, ISO 8601
  std::vector<std::string> command_line;
  std::string walk;
  std::int64_t threads = 1;
  std::string device;  // "N (name)" of --device, or empty: the CPU threads alone
  std::int64_t runs = 1;
  std::optional<std::vector<double>> load_average;  // 1, 5, 15 minutes at the start
  double counted_seconds = 0;      // wall time inside the counts, all rows and runs
  double counted_cpu_seconds = 0;  // process CPU time over the same spans
};

// One tuple count D_k(y) of a row's prime count (i: the root index of y).
struct TupleCountRecord {
  std::int64_t i = 0;
  std::int64_t k = 0;
  int128 y = 0;     // as the team reports it (128-bit)
  CountTally tally;   // D_k(y), its thread-seconds and work
};

struct RowRecord {
  int128 x = 0;
  std::int32_t exponent = 0;
  int128 pi = 0;     // the first run's count
  int128 known = 0;  // the published pi(10^exponent)
  bool verified = true;    // every run's count equals `known`
  std::vector<double> ms;  // each run's milliseconds
  std::vector<TupleCountRecord> tuple_counts;  // of the first run
};

struct RunRecord {
  std::string version;  // the program's
  BuildRecord build;
  MachineRecord machine;
  RunInfo run;
  std::vector<RowRecord> rows;
};

// This build, as the compiler saw it.
BuildRecord this_build();

// This machine, as the operating system tells it.
MachineRecord this_machine();

// The median (the mean of the middle two for an even count), least and
// greatest of a row's times; 0 for no times.
double median_of(std::vector<double> values);
double min_of(const std::vector<double>& values);
double max_of(const std::vector<double>& values);

// Row `row`'s median over the previous row's; none for the first row or
// after a median of 0.
std::optional<double> median_ratio(const std::vector<RowRecord>& rows, std::size_t row);

// Process CPU time over wall time times threads, over the counts; none if
// no time was counted.
std::optional<double> cpu_share(const RunInfo& run);

// How time grows with x: time ~ x^exponent, by least squares of
// ln(median ms) on ln(x) over the rows whose median is at least 1000 ms
// (faster rows measure overheads and the clock). No exponent for fewer than
// two such rows.
inline constexpr double growth_min_ms = 1000;
struct Growth {
  std::optional<double> exponent;
  std::vector<int128> rows;  // the x of the rows fitted; empty without an exponent
};
Growth growth_of(const std::vector<RowRecord>& rows);

// What should make a reader distrust the numbers: a build without
// optimization or with sanitizers, a CPU share under 90% (measured over at
// least a second of counting), a count that differs from the known value.
inline constexpr double min_cpu_share = 0.9;
inline constexpr double min_seconds_for_share = 1.0;
std::vector<std::string> record_warnings(const RunRecord& record);

}  // namespace roughpi
