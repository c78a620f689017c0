// What the record holds beside the counts (run_record.h): the build as the
// compiler saw it, the machine as the system tells it, and the statistics
// derived from the rows. The growth exponent is the slope of the
// least-squares line through (ln x, ln median ms):
//   slope = sum (u - mean u)(v - mean v) / sum (u - mean u)^2.
#include "run_record.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "app_platform.h"

#ifndef ROUGHPI_BUILD_TYPE
// Without a definition from the build, build_type and flags are recorded as empty strings.
#define ROUGHPI_BUILD_TYPE ""
#endif
#ifndef ROUGHPI_BUILD_FLAGS
#define ROUGHPI_BUILD_FLAGS ""
#endif

// Sanitizers, as each compiler announces them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ROUGHPI_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// If neither test matches, the macro stays undefined and this_build records no sanitizers.
#define ROUGHPI_SANITIZER_BUILD 1
#endif
#endif

namespace roughpi {

// Clang is tested before __GNUC__ because Clang defines __GNUC__ as well.
BuildRecord this_build() {
  BuildRecord build;
#if defined(__clang__)
  build.compiler = "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) +
                   "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  build.compiler = "GNU " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                   std::to_string(__GNUC_PATCHLEVEL__);
#else
  build.compiler = "unknown";
#endif
  build.build_type = ROUGHPI_BUILD_TYPE;
  build.flags = ROUGHPI_BUILD_FLAGS;
#if defined(__OPTIMIZE__)
  build.optimized = true;
#else
  build.optimized = false;
#endif
#if defined(ROUGHPI_SANITIZER_BUILD)
  build.sanitizers = true;
#else
  build.sanitizers = false;
#endif
  return build;
}

// Copies what app_platform reports; a memory size of 0 passes through unchanged.
MachineRecord this_machine() {
  MachineRecord machine;
  const CpuIdentity cpu = cpu_identity();
  machine.cpu = cpu.name;
  machine.vendor = cpu.vendor;
  machine.features = cpu_features();
  machine.logical_cpus = logical_cpu_count();
  machine.usable_cpus = usable_cpu_count();
  machine.memory_bytes = memory_bytes();
  const OsIdentity os = os_identity();
  machine.os_name = os.name;
  machine.os_version = os.version;
  return machine;
}

// Takes the vector by value so that it can sort a copy: {3, 1, 2, 4} sorts to 1, 2, 3, 4, middle
// is 2, and the median is (2 + 3) / 2 = 2.5.
double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double min_of(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double max_of(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A previous median of 200 ms and a median of 500 ms here give 2.5.
std::optional<double> median_ratio(const std::vector<RowRecord>& rows, std::size_t row) {
  if (row == 0 || row >= rows.size()) return std::nullopt;
  const double previous = median_of(rows[row - 1].ms);
  if (previous <= 0) return std::nullopt;
  return median_of(rows[row].ms) / previous;
}

// 6 CPU seconds over 2 wall seconds with 4 threads gives 6 / 8 = 0.75.
std::optional<double> cpu_share(const RunInfo& run) {
  if (run.counted_seconds <= 0 || run.threads <= 0) return std::nullopt;
  return run.counted_cpu_seconds / (run.counted_seconds * static_cast<double>(run.threads));
}

// Only rows whose median is at least growth_min_ms are fitted. Each x is converted to double
// before its logarithm is taken.
Growth growth_of(const std::vector<RowRecord>& rows) {
  Growth growth;
  std::vector<double> u, v;
  for (const RowRecord& row : rows) {
    const double median = median_of(row.ms);
    if (median < growth_min_ms) continue;
    growth.rows.push_back(row.x);
    u.push_back(std::log(static_cast<double>(row.x)));
    v.push_back(std::log(median));
  }
  // Returning a fresh Growth also drops any x already collected in growth.rows.
  if (u.size() < 2) return Growth{};  // nothing fitted: no exponent and no rows
  double mean_u = 0, mean_v = 0;
  for (std::size_t n = 0; n < u.size(); ++n) mean_u += u[n], mean_v += v[n];
  mean_u /= static_cast<double>(u.size());
  mean_v /= static_cast<double>(u.size());
  double covariance = 0, variance = 0;
  for (std::size_t n = 0; n < u.size(); ++n) {
    covariance += (u[n] - mean_u) * (v[n] - mean_v);
    variance += (u[n] - mean_u) * (u[n] - mean_u);
  }
  // The variance is 0 only if all fitted x are equal. With 10^9 at 1000 ms and 10^10 at 8000 ms,
  // the slope is ln 8 / ln 10, about 0.903.
  if (variance > 0) growth.exponent = covariance / variance;  // distinct x: always
  return growth;
}

std::vector<std::string> record_warnings(const RunRecord& record) {
  std::vector<std::string> warnings;
  if (!record.build.optimized) warnings.push_back("debug build: built without optimization");
  if (record.build.sanitizers) warnings.push_back("sanitizer build: the times are not the program's");
  const std::optional<double> share = cpu_share(record.run);
  // Short counts never warn, since the share needs at least min_seconds_for_share of counted time.
  // The message then tells two causes apart: too many threads, or a shared machine.
  if (share && *share < min_cpu_share && record.run.counted_seconds >= min_seconds_for_share) {
    char text[160];
    if (record.run.threads > record.machine.usable_cpus) {
      std::snprintf(text, sizeof text,
                    "CPU share %.2f under 90%%: more threads (%" PRId64 ") than usable CPUs (%" PRId64 ")",
                    *share, record.run.threads, record.machine.usable_cpus);
    } else {
      std::snprintf(text, sizeof text, "CPU share %.2f under 90%%: the machine was shared", *share);
    }
    warnings.push_back(text);
  }
  for (const RowRecord& row : record.rows) {
    // One warning for each unverified row, naming its exponent, the first run's count and the
    // known value.
    if (row.verified) continue;
    warnings.push_back("pi(10^" + std::to_string(row.exponent) + ") = " + to_decimal(row.pi) +
                       " differs from the known " + to_decimal(row.known));
  }
  return warnings;
}

}  // namespace roughpi
