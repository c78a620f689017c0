// roughpi on several threads, as a user runs it: -t N gives the results of
// one thread; bad thread counts are refused; the table mode has the layout of
// roughpi-bench; the progress share on a terminal and off it; a thread that
// cannot be started ends the run before anything is counted.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/benchmark_driver.h"
#include "app/run_program.h"
#include "app/status_display.h"
#include "app/table_text.h"
#include "primes/prime_count.h"
#include "read_back.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"

namespace roughpi {
namespace {

TEST(RoughpiThreads, EveryThreadCountGivesTheOneThreadResults) {
  const std::vector<std::string> numbers = {"1e11", "529", "12167", "279841", "841^2", "2903^3",
                                            "0",    "22",  "23",    "10^10",  "99999999977"};
  std::string expected;
  const std::int64_t values[] = {100'000'000'000, 529, 12167, 279841, 707281, 24464768327,
                                 0, 22, 23, 10'000'000'000, 99'999'999'977};
  for (const std::int64_t x : values) {
    expected += std::to_string(count_primes(x)) + "\n";
  }
  std::string tuples;
  for (std::int32_t k = 1;; ++k) {
    const std::int64_t d = count_rough_tuples(10'000'000'000, k);
    tuples += std::to_string(k) + " " + std::to_string(d) + "\n";
    if (d == 0) break;
  }
  for (const char* option : {"-t", "--threads"}) {
    for (const char* threads : {"1", "2", "3", "8"}) {
      std::vector<std::string> args = numbers;
      args.insert(args.begin(), {option, threads});
      const Outcome primes = run_roughpi(args);
      EXPECT_EQ(primes.status, 0) << joined(args);
      EXPECT_EQ(primes.out, expected) << joined(args);
      EXPECT_EQ(primes.err, "") << joined(args);
      const Outcome d = run_roughpi({"--tuples", "1e10", option, threads});
      EXPECT_EQ(d.status, 0) << threads;
      EXPECT_EQ(d.out, tuples) << threads;
    }
  }
}

struct BadCase {
  std::vector<std::string> args;
  const char* message;  // the whole line on standard error, without the newline
};

TEST(RoughpiThreads, BadThreadCountsAndTablesAreRefused) {
  const BadCase cases[] = {
      {{"--threads", "0", "100"}, "roughpi: thread count '0' is less than 1"},
      {{"-t", "0", "100"}, "roughpi: thread count '0' is less than 1"},
      {{"-t", "-1", "100"}, "roughpi: thread count '-1' is negative"},
      {{"-t", "abc", "100"}, "roughpi: thread count 'abc' is not a number"},
      {{"-t", "1.5", "100"}, "roughpi: thread count '1.5' is not a number"},
      {{"-t", "", "100"}, "roughpi: thread count '' is not a number"},
      {{"100", "-t"}, "roughpi: option '-t' needs a number"},
      {{"-t", "--time", "100"}, "roughpi: option '-t' needs a number"},
      {{"-t", "1025", "100"}, "roughpi: thread count '1025' is more than 1024"},
      {{"-t", "2", "--threads", "3", "100"},
       "roughpi: option '--threads' is given twice with different numbers ('2', '3')"},
      {{"--to", "100"}, "roughpi: option '--to' goes only with '--table'"},
      {{"--table", "--to"}, "roughpi: option '--to' needs a number"},
      {{"--table", "--to", "20"}, "roughpi: '20' is not a power of ten from 10 to 10^22"},
      {{"--table", "--to", "1"}, "roughpi: '1' is not a power of ten from 10 to 10^22"},
      {{"--table", "--to", "0"}, "roughpi: '0' is not a power of ten from 10 to 10^22"},
      {{"--table", "--to", "2e19"}, "roughpi: '2e19' is not a power of ten from 10 to 10^22"},
      {{"--table", "--to", "1e23"}, "roughpi: '1e23' is larger than 10^22"},
      {{"--table", "--to", "ten"}, "roughpi: 'ten' is not a number"},
      {{"--table", "--to", "100", "--to", "1000"},
       "roughpi: option '--to' is given twice with different numbers ('100', '1000')"},
      {{"--table", "5"}, "roughpi: unexpected number '5': '--table' takes no number"},
      {{"--table", "--tuples", "5"}, "roughpi: options '--table' and '--tuples' do not go together"},
      {{"--table", "--time"},
       "roughpi: option '--time' does not go with '--table': each row shows its time"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << joined(c.args);
  }
}

TEST(RoughpiTable, LayoutOfTheBenchmarkTable) {
  const struct {
    std::vector<std::string> args;
    std::int32_t rows;
  } cases[] = {{{"--table", "--to", "10^6", "-t", "2"}, 6},
               {{"--table", "--to", "1e4", "-t", "1"}, 4},
               {{"-t", "3", "--to", "10", "--table"}, 1},
               {{"--table", "--to", "100000000000"}, 11}};
  for (const auto& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
    EXPECT_EQ(lines_of(r.out).size(), 5u + static_cast<std::size_t>(c.rows)) << r.out;
    EXPECT_EQ(r.out, table_with_times_of(r.out, c.rows)) << joined(c.args);
  }
}

// With --status the table keeps its layout; the thread count goes to stderr,
// and rows this short show no progress line there.
TEST(RoughpiTable, StatusLeavesTheTableAlone) {
  const Outcome r = run_roughpi({"--table", "--to", "1e5", "--status", "-t", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table_with_times_of(r.out, 5));
  EXPECT_EQ(r.err, std::string("status: walk=") + walk_method_name(best_walk_method()) +
                       " threads=2\n");
}

TEST(RoughpiTable, FailedWriteIsStatusOne) {
  const Outcome r = run_roughpi({"--table", "--to", "1e3", "-t", "2"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("roughpi: cannot write the output: ") + std::strerror(ENOSPC) + "\n");
}

// The time left, on given shares and times: the pace of the work since the
// first report (work resumed from a checkpoint is not pace), from a second
// on; never after the end, never before a second of pace.
TEST(RoughpiProgress, TimeLeftFromThePaceSinceTheFirstReport) {
  struct Case {
    std::int64_t done, total;
    double seconds;
    bool finished;
    std::int64_t first_done;
    double first_seconds;
    const char* line;
  };
  const Case cases[] = {
      {250, 1000, 2.0, false, 0, 0.0, "progress: 25.0% done, 2.0 s, about 6.0 s left"},
      {500, 1000, 30.0, false, 0, 0.0, "progress: 50.0% done, 30.0 s, about 30.0 s left"},
      {100, 1000, 60.0, false, 0, 0.0, "progress: 10.0% done, 60.0 s, about 9.0 min left"},
      // resumed at 600 units: only the 100 since count as pace
      {700, 1000, 11.0, false, 600, 1.0, "progress: 70.0% done, 11.0 s, about 30.0 s left"},
      {250, 1000, 0.9, false, 0, 0.0, "progress: 25.0% done, 0.9 s"},         // under a second
      {600, 1000, 5.0, false, 600, 1.0, "progress: 60.0% done, 5.0 s"},        // nothing done since
      {9999, 10000, 3.0, false, 0, 0.0, "progress: 99.9% done, 3.0 s, about 0.0 s left"},
      {1000, 1000, 3.0, true, 0, 0.0, "progress: 100.0% done, 3.0 s"},
      {0, 0, 0.5, false, 0, 0.0, "progress: 0.0% done, 0.5 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.seconds, c.finished, c.first_done, c.first_seconds), c.line);
  }
}

// After a second a redraw also says about how long is left, in the line's
// format (how good the guess is depends on the machine's load: see the
// arithmetic above).
TEST(RoughpiProgress, TimeLeftOnALongCount) {
#if defined(ROUGHPI_THREAD_SANITIZED)
  const char* x = "1e14";  // 10^15 takes minutes under ThreadSanitizer
#else
  const char* x = "1e15";
#endif
  const Outcome r = run_roughpi({"--status", "-t", "1", x}, nullptr, -1, true);
  EXPECT_EQ(r.status, 0);
  const std::size_t end = r.err.rfind("\rprogress: 100.0% done, ");
  ASSERT_NE(end, std::string::npos) << r.err;
  int guesses = 0;
  for (std::size_t at = 0; (at = r.err.find("\rprogress: ", at)) < end; ++at) {
    const std::string draw = r.err.substr(at + 1, r.err.find_first_of("\r\n", at + 1) - at - 1);
    double seconds = 0, left = 0;
    char unit[8] = {};
    if (std::sscanf(draw.c_str(), "progress: %*f%% done, %lf s, about %lf %7[a-z] left", &seconds, &left, unit) != 3) {
      continue;
    }
    const std::string u = unit;
    ASSERT_TRUE(u == "s" || u == "min" || u == "h") << draw;
    EXPECT_GE(seconds, 1.0) << draw;
    EXPECT_GE(left, 0.0) << draw;
    ++guesses;
  }
  EXPECT_GT(guesses, 0) << r.err;
}

// What a terminal shows of the progress: each redraw returns to the start of
// the line; the share never goes back and ends at 100.0 with a new line;
// redraws come at most four times a second.
TEST(RoughpiProgress, RedrawnInPlaceOnATerminal) {
  const Outcome r = run_roughpi({"--status", "-t", "2", "3e13"}, nullptr, -1, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::to_string(count_primes(30'000'000'000'000)) + "\n");
  std::vector<std::string> draws;
  std::size_t at = 0;
  while ((at = r.err.find("\rprogress: ", at)) != std::string::npos) {
    ++at;
    draws.push_back(r.err.substr(at, r.err.find_first_of("\r\n", at) - at));
  }
  ASSERT_FALSE(draws.empty()) << r.err;
  std::int64_t last_permille = -1;
  double last_seconds = -1;
  for (std::size_t n = 0; n < draws.size(); ++n) {
    long long whole = 0, tenth = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(draws[n].c_str(), "progress: %lld.%lld%% done, %lf s", &whole, &tenth,
                          &seconds),
              3)
        << draws[n];
    const std::int64_t permille = whole * 10 + tenth;
    EXPECT_GE(permille, last_permille) << draws[n];
    EXPECT_EQ(permille == 1000, n + 1 == draws.size()) << draws[n];
    if (n > 0 && n + 1 < draws.size()) {
      EXPECT_GE(seconds - last_seconds, 0.2) << draws[n];  // printed to a tenth
    }
    last_permille = permille;
    last_seconds = seconds;
  }
  // The last draw ends its line (the terminal turns \n into \r\n).
  const std::size_t last = r.err.rfind("\rprogress: 100.0% done, ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(r.err.find("s\r\n", last), std::string::npos) << r.err.substr(last);
}

// On a terminal the table's rows stay whole: progress stands after the half
// row and is backed over before the row ends.
TEST(RoughpiProgress, TableRowsStayWholeOnATerminal) {
  const Outcome r = run_roughpi({"--status", "-t", "2", "--table", "--to", "1e4"}, nullptr, -1, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table_with_times_of(r.out, 4));
  EXPECT_EQ(r.err.find('\r'), r.err.find("\r\n")) << "only the line ends of the terminal";
}

// Ctrl-C or kill while the progress stands on the terminal: the line is
// ended first, so the shell's prompt starts on a line of its own, and the
// program still dies of the signal. In table mode too, where the progress
// stands after a half-written row.
TEST(RoughpiProgress, InterruptEndsTheProgressLine) {
  const std::vector<std::string> calls[] = {{"--status", "-t", "2", "1e17"},
                                            {"--status", "-t", "2", "--table"}};
  for (const std::vector<std::string>& args : calls) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      const Interrupt interrupt{"progress: ", signal_number};
      const Outcome r = run_roughpi(args, nullptr, -1, true, &interrupt);
      EXPECT_EQ(r.status, 128 + signal_number) << joined(args);
      const std::size_t last = r.err.rfind("progress: ");
      ASSERT_NE(last, std::string::npos) << r.err;
      // The progress, then the newline (\r\n from the terminal) and nothing
      // else. A signal that lands while the progress is being wiped (a row
      // or a count just done) leaves the wipe's spaces, backspaces or \r
      // before the newline: the line is ended all the same.
      ASSERT_GE(r.err.size(), last + 2);
      EXPECT_EQ(r.err.find('\n', last), r.err.size() - 1) << r.err.substr(last);
      EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n") << r.err.substr(last);
      std::string shown = r.err.substr(last, r.err.size() - 2 - last);
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\b' || shown.back() == '\r')) {
        shown.pop_back();
      }
      const auto ends_with = [&](const std::string& end) {
        return shown.size() >= end.size() && shown.compare(shown.size() - end.size(), end.size(), end) == 0;
      };
      EXPECT_TRUE(ends_with(" s") || ends_with(" left")) << r.err.substr(last);
    }
  }
}

#if !defined(ROUGHPI_SANITIZED)
// In 400 MB of address space the tables fit, but not 1024 thread stacks: the
// run ends with one line and status 1, before any count.
TEST(RoughpiThreads, ThreadThatCannotStartEndsTheRun) {
  const Outcome r = run_program(
      {"/bin/sh", "-c", std::string("ulimit -v 400000; exec ") + ROUGHPI_PROGRAM + " -t 1024 1e6"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("roughpi: cannot start counting thread ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" of 1024: "), std::string::npos) << lines[0];
}
#endif

}  // namespace
}  // namespace roughpi
