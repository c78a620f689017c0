// The roughpi executable run as a user runs it: arguments in, then standard
// output, standard error and the exit status checked as they come out.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "primes/prime_count.h"
#include "tuples/counting_team.h"
#include "tuples/integer_root.h"
#include "tuples/tuple_count.h"

namespace roughpi {
namespace {

// Whether `text` is a time as printed: digits, a point and three digits.
bool is_seconds(const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == 0 || point == std::string::npos || text.size() != point + 4) return false;
  for (std::size_t n = 0; n < text.size(); ++n) {
    if (n != point && (text[n] < '0' || text[n] > '9')) return false;
  }
  return true;
}

bool is_seconds_line(const std::string& line) {
  const std::string prefix = "seconds: ";
  return line.rfind(prefix, 0) == 0 && is_seconds(line.substr(prefix.size()));
}

// The fields of "status: FIELDS seconds=S", or "" if the line has another shape.
std::string status_fields(const std::string& line) {
  const std::string prefix = "status: ";
  const std::string marker = " seconds=";
  const std::size_t at = line.rfind(marker);
  if (line.rfind(prefix, 0) != 0 || at == std::string::npos || at < prefix.size() ||
      !is_seconds(line.substr(at + marker.size()))) {
    return "";
  }
  return line.substr(prefix.size(), at - prefix.size());
}

// Every accepted spelling in one run; the order of the arguments is kept.
TEST(RoughpiProgram, CountsEachNumberInOrder) {
  const Outcome r = run_roughpi({"1e12", "100", "10^3", "0", "1", "000123", "1E3", "2^20", "0e5",
                                 "5e0", "1^1000", "0^5", "23", "1000000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "37607912018\n25\n168\n0\n0\n30\n168\n82025\n0\n3\n0\n0\n9\n78498\n");
  EXPECT_EQ(r.err, "");
}

struct TuplesCase {
  std::vector<std::string> args;
  const char* out;
};

TEST(RoughpiProgram, TupleCounts) {
  const TuplesCase cases[] = {
      {{"--tuples", "1000000"}, "1 171020\n2 228269\n3 65501\n4 571\n5 0\n"},
      {{"--tuples", "1e6", "-k", "2"}, "2 228269\n"},
      {{"-k", "4", "--tuples", "10^6"}, "4 571\n"},
      {{"--tuples", "1000000", "-k", "99999999999"}, "99999999999 0\n"},
      {{"--tuples", "1e6", "-k", "4294967298"}, "4294967298 0\n"},  // 2^32 + 2, not k = 2
      {{"--tuples", "22"}, "1 0\n"},
  };
  for (const TuplesCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
  }
}

// A longer list, up to and including the first zero.
TEST(RoughpiProgram, TupleCountsAgreeWithLibrary) {
  constexpr std::int64_t y = 100'000'000'000;
  std::string expected;
  for (std::int32_t k = 1;; ++k) {
    const std::int64_t d = count_rough_tuples(y, k);
    expected += std::to_string(k) + " " + std::to_string(d) + "\n";
    if (d == 0) break;
  }
  const Outcome r = run_roughpi({"--tuples", "10^11"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

struct BadCase {
  std::vector<std::string> args;
  const char* message;  // the whole line on standard error, without the newline
};

TEST(RoughpiProgram, BadInputIsOneLineAndNoOutput) {
  const BadCase cases[] = {
      {{"abc"}, "roughpi: 'abc' is not a number"},
      {{"-5"}, "roughpi: '-5' is not a number"},
      {{"-"}, "roughpi: '-' is not a number"},
      {{""}, "roughpi: '' is not a number"},
      {{" "}, "roughpi: ' ' is not a number"},
      {{"+5"}, "roughpi: '+5' is not a number"},
      {{"1.5e3"}, "roughpi: '1.5e3' is not a number"},
      {{"100abc"}, "roughpi: '100abc' is not a number"},
      {{"1e19"}, "roughpi: '1e19' is larger than 10^18"},
      {{"2^64"}, "roughpi: '2^64' is larger than 10^18"},
      {{"0^0"}, "roughpi: '0^0' is undefined"},
      {{"--foo"}, "roughpi: unknown option '--foo'"},
      {{"-x", "5"}, "roughpi: unknown option '-x'"},
      {{"--"}, "roughpi: unknown option '--'"},
      // A bad argument after good ones: nothing is counted.
      {{"100", "1e12", "abc"}, "roughpi: 'abc' is not a number"},
      {{"100", "99999999999999999999"}, "roughpi: '99999999999999999999' is larger than 10^18"},
      {{"1e19", "--help"}, "roughpi: '1e19' is larger than 10^18"},
      {{"--time", "--time", "5"}, "roughpi: option '--time' is given twice"},
      {{"5", "--status", "--status"}, "roughpi: option '--status' is given twice"},
      {{"--help", "-h"}, "roughpi: option '-h' is given twice"},
      {{"--tuples"}, "roughpi: option '--tuples' needs a number"},
      {{"--tuples", "--time"}, "roughpi: option '--tuples' needs a number"},
      {{"--tuples", "abc"}, "roughpi: 'abc' is not a number"},
      {{"--tuples", "-5"}, "roughpi: '-5' is not a number"},
      {{"--tuples", "5", "-k"}, "roughpi: option '-k' needs a number"},
      {{"--tuples", "5", "-k", "0"}, "roughpi: tuple length '0' is less than 1"},
      {{"--tuples", "5", "-k", "1e19"}, "roughpi: '1e19' is larger than 10^18"},
      {{"--tuples", "5", "--tuples", "6"}, "roughpi: option '--tuples' is given twice"},
      {{"--tuples", "5", "-k", "1", "-k", "2"}, "roughpi: option '-k' is given twice"},
      {{"-k", "3", "100"}, "roughpi: option '-k' goes only with '--tuples'"},
      {{"--tuples", "5", "7"}, "roughpi: unexpected number '7': '--tuples' takes exactly one number"},
      {{"7", "--tuples", "5"}, "roughpi: unexpected number '7': '--tuples' takes exactly one number"},
      {{"--time"}, "roughpi: no number to count"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << joined(c.args);
  }
}

TEST(RoughpiProgram, HelpAndVersion) {
  const Outcome help = run_roughpi({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Usage: roughpi"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--tuples"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("10^18"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
  const Outcome short_help = run_roughpi({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);

  for (const char* option : {"--version", "-v"}) {
    const Outcome r = run_roughpi({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, "roughpi 1.0.0\n") << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

TEST(RoughpiProgram, NoArgumentsShowsUsageOnStderr) {
  const Outcome r = run_roughpi({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Usage: roughpi", 0), 0u) << r.err;
}

// One line and status 1 at the first failed write, whatever was being printed.
TEST(RoughpiProgram, FailedWriteIsStatusOne) {
  const std::string expected =
      std::string("roughpi: cannot write the output: ") + std::strerror(ENOSPC) + "\n";
  const std::vector<std::string> calls[] = {
      {"100", "1000"}, {"--tuples", "1e6"}, {"--version"}, {"--help"}};
  for (const std::vector<std::string>& args : calls) {
    const Outcome r = run_roughpi(args, "/dev/full");
    EXPECT_EQ(r.status, 1) << joined(args);
    EXPECT_EQ(r.err, expected) << joined(args);
  }
}

TEST(RoughpiProgram, TimeFollowsEachResult) {
  struct TimeCase {
    std::vector<std::string> args;
    const char* out;
    std::size_t results;
  };
  const TimeCase cases[] = {
      {{"100", "--time", "1000"}, "25\n168\n", 2},
      {{"--tuples", "1e6", "--time"}, "1 171020\n2 228269\n3 65501\n4 571\n5 0\n", 5},
      {{"--time", "--tuples", "1e6", "-k", "3"}, "3 65501\n", 1},
  };
  for (const TimeCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    const std::vector<std::string> lines = lines_of(r.err);
    EXPECT_EQ(lines.size(), c.results) << joined(c.args) << "\n" << r.err;
    for (const std::string& line : lines) {
      EXPECT_TRUE(is_seconds_line(line)) << joined(c.args) << ": " << line;
    }
  }
}

// Whether `line` is a progress line as printed: the share with one decimal
// and the seconds with one; sets `permille` and `seconds`.
bool read_progress(const std::string& line, std::int64_t& permille, double& seconds) {
  long long whole = 0, tenth = 0;
  char end = 0;
  if (std::sscanf(line.c_str(), "progress: %lld.%lld%% done, %lf s%c", &whole, &tenth, &seconds,
                  &end) != 3) {
    return false;
  }
  permille = whole * 10 + tenth;
  return tenth >= 0 && tenth <= 9 && permille <= 1000;
}

// Plain progress lines (stderr is no terminal): a share that never goes
// back, at least ten seconds between lines, and 100.0 at the end.
void expect_plain_progress(const std::vector<std::string>& lines) {
  std::int64_t last_permille = -1;
  double last_seconds = -10;
  for (const std::string& line : lines) {
    std::int64_t permille = 0;
    double seconds = 0;
    ASSERT_TRUE(read_progress(line, permille, seconds)) << line;
    EXPECT_GE(permille, last_permille) << line;
    if (permille < 1000) {
      EXPECT_GE(seconds - last_seconds, 9.95) << line;
    }
    last_permille = permille;
    last_seconds = seconds;
  }
  EXPECT_EQ(last_permille, 1000);
}

bool is_busy_line(const std::string& line, std::size_t threads) {
  const std::string prefix = "status: busy seconds per thread:";
  if (line.rfind(prefix, 0) != 0) return false;
  std::istringstream in(line.substr(prefix.size()));
  std::size_t n = 0;
  for (std::string field; in >> field; ++n) {
    if (!is_seconds(field)) return false;
  }
  return n == threads;
}

// The status lines name the thread count, then report the tuple counts of
// the prime count in the order it forms them (roots i with mu(i) != 0, each
// k up to the first zero), then the share done, then each thread's busy time.
TEST(RoughpiProgram, StatusReportsEveryTupleCount) {
  constexpr std::int64_t x = 1'000'000'000;
  std::vector<std::string> expected;
  for (std::int32_t i = 1; i <= 13; ++i) {
    const std::int64_t y = integer_root(x, i);
    if (y < 23) break;
    if (mobius[i] == 0) continue;
    for (std::int32_t k = 1;; ++k) {
      const std::int64_t d = count_rough_tuples(y, k);
      std::ostringstream line;
      line << "i=" << i << " y=" << y << " k=" << k << " D=" << d;
      expected.push_back(line.str());
      if (d == 0) break;
    }
  }

  for (const char* threads : {"1", "3"}) {
    const Outcome r = run_roughpi({"1e9", "--status", "--time", "-t", threads});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "50847534\n");
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), expected.size() + 4) << r.err;
    EXPECT_EQ(lines.front(), std::string("status: threads=") + threads);
    for (std::size_t n = 0; n < expected.size(); ++n) {
      EXPECT_EQ(status_fields(lines[n + 1]), expected[n]) << lines[n + 1];
    }
    expect_plain_progress({lines[expected.size() + 1]});
    EXPECT_TRUE(is_busy_line(lines[expected.size() + 2], std::stoul(threads))) << lines[expected.size() + 2];
    EXPECT_TRUE(is_seconds_line(lines.back())) << lines.back();
  }
}

TEST(RoughpiProgram, StatusInTupleMode) {
  const Outcome r = run_roughpi({"--status", "--tuples", "1e6", "-k", "3", "--threads", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3 65501\n");
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0], "status: threads=2");
  expect_plain_progress({lines[1]});
  EXPECT_TRUE(is_busy_line(lines[2], 2)) << lines[2];
  EXPECT_EQ(status_fields(lines[3]), "y=1000000 k=3 D=65501") << lines[3];
  EXPECT_EQ(r.err.back(), '\n');
}

// Without -t the count runs on as many threads as the process may use: all
// CPUs of its affinity mask, one when it is held to one CPU.
TEST(RoughpiProgram, DefaultThreadCountIsTheAvailableCpus) {
  const Outcome r = run_roughpi({"--status", "100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "25\n");
  EXPECT_EQ(lines_of(r.err).front(), "status: threads=" + std::to_string(available_cpus()));

  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  const Outcome one_cpu = run_program({"/usr/bin/taskset", "-c", "0", ROUGHPI_PROGRAM, "--status", "100"});
  EXPECT_EQ(one_cpu.status, 0);
  EXPECT_EQ(one_cpu.out, "25\n");
  EXPECT_EQ(lines_of(one_cpu.err).front(), "status: threads=1");
}

}  // namespace
}  // namespace roughpi
