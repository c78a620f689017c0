// The roughpi executable run as a user runs it: arguments in, then standard
// output, standard error and the exit status checked as they come out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "app/temp_dir.h"
#include "primes/prime_count.h"
#include "run/counting_team.h"
#include "support/integer_root.h"
#include "tuples/ordered_tuple_count.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"

namespace roughpi {
namespace {

// The lines of stderr without those that report no tuple count: the first,
// which names the walk and the thread count, the plan's, the progress share
// and each thread's busy time.
std::vector<std::string> without_walk_line(std::vector<std::string> lines) {
  if (!lines.empty() && lines.front().rfind("status: walk=", 0) == 0) lines.erase(lines.begin());
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.rfind("progress: ", 0) != 0 && line.rfind("status: busy ", 0) != 0 &&
        line.rfind("status: plan ", 0) != 0) {
      kept.push_back(line);
    }
  }
  return kept;
}

// The first status line: the walk and, without -t, all CPUs of the process.
std::string walk_line(const char* walk, std::int64_t threads = available_cpus()) {
  return std::string("status: walk=") + walk + " threads=" + std::to_string(threads);
}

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

// Past 2^63 and 2^64 up to the limit: y, k and D_k(y) read and printed in
// full, against the ordered recursion (no code shared with the counting);
// a k with no tuple is 0 at once, however long.
TEST(RoughpiProgram, TupleCountsPastTwoTo64AgreeWithOrderedRecursion) {
  const struct {
    const char* y_text;
    int128 y;
    std::int32_t k;
  } cases[] = {{"9223372036854775808", int128{1} << 63, 13},
               {"2^64", int128{1} << 64, 13},
               {"18446744073709551617", (int128{1} << 64) + 1, 14},
               {"1e22", max_count_input, 15},
               {"10000000000000000000000", max_count_input, 16}};
  for (const auto& c : cases) {
    const std::string k = std::to_string(c.k);
    const Outcome r = run_roughpi({"--tuples", c.y_text, "-k", k});
    EXPECT_EQ(r.status, 0) << c.y_text;
    EXPECT_EQ(r.out, k + " " + to_decimal(oracle::tuples(c.y, c.k)) + "\n") << c.y_text;
    EXPECT_EQ(r.err, "") << c.y_text;
  }
  const TuplesCase none[] = {
      {{"--tuples", "1e22", "-k", "17"}, "17 0\n"},
      {{"--tuples", "1e22", "-k", "1e22"}, "10000000000000000000000 0\n"},
      {{"--tuples", "1e22", "-k", "4294967312"}, "4294967312 0\n"},  // 2^32 + 16, not k = 16
  };
  for (const TuplesCase& c : none) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
  }
  // The status line carries the same 128-bit numbers.
  const Outcome r = run_roughpi({"--status", "--tuples", "1e22", "-k", "15"});
  EXPECT_EQ(r.status, 0);
  const std::string d = to_decimal(oracle::tuples(max_count_input, 15));
  EXPECT_NE(r.err.find("status: i=1 y=10000000000000000000000 k=15 D=" + d + " seconds="), std::string::npos)
      << r.err;
}

// A pair step whose bound passes 2^63 walks with the 128-bit walk, which in
// roughpi must read only the tables built at start-up (the compact ranks and
// rough residues), never the full tables that this test process builds.
// D_2(2^63) is the first such count; D_2(2^64 + 1) one past 2^64.
TEST(RoughpiProgramSlow, PairStepsPastTwoTo63FromTheStartUpTables) {
  for (const int128 y : {int128{1} << 63, (int128{1} << 64) + 1}) {
    const Outcome r = run_roughpi({"--tuples", to_decimal(y), "-k", "2"});
    EXPECT_EQ(r.status, 0) << to_decimal(y) << ": " << r.err;
    EXPECT_EQ(r.out, "2 " + to_decimal(count_rough_tuples(y, 2)) + "\n") << to_decimal(y);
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
      {{"-5"}, "roughpi: '-5' is negative"},
      {{"-1e23"}, "roughpi: '-1e23' is negative"},
      {{"-0"}, "roughpi: '-0' is not a number"},
      {{"--tuples", "100", "-k", "-1"}, "roughpi: tuple length '-1' is less than 1"},
      {{"--device", "-1", "1e12"}, "roughpi: device number '-1' is negative"},
      {{"-"}, "roughpi: '-' is not a number"},
      {{""}, "roughpi: '' is not a number"},
      {{" "}, "roughpi: ' ' is not a number"},
      {{"+5"}, "roughpi: '+5' is not a number"},
      {{"1.5e3"}, "roughpi: '1.5e3' is not a number"},
      {{"100abc"}, "roughpi: '100abc' is not a number"},
      {{"1e23"}, "roughpi: '1e23' is larger than 10^22"},
      {{"2^74"}, "roughpi: '2^74' is larger than 10^22"},
      {{"10000000000000000000001"}, "roughpi: '10000000000000000000001' is larger than 10^22"},
      {{"0^0"}, "roughpi: '0^0' is undefined"},
      {{"--foo"}, "roughpi: unknown option '--foo'"},
      {{"-x", "5"}, "roughpi: unknown option '-x'"},
      {{"--"}, "roughpi: no number to count (see 'roughpi --help')"},
      {{"---"}, "roughpi: unknown option '---'"},
      // After "--" every argument is a number, even one that looks like an option.
      {{"--", "-5"}, "roughpi: '-5' is negative"},
      {{"--", "-1"}, "roughpi: '-1' is negative"},
      {{"--", "100", "--time"}, "roughpi: '--time' is not a number"},
      {{"--", "--"}, "roughpi: '--' is not a number"},
      {{"--time", "--"}, "roughpi: no number to count (see 'roughpi --help')"},
      {{"--tuples", "5", "--", "7"}, "roughpi: unexpected number '7': '--tuples' takes exactly one number"},
      {{"--tuples", "--", "5"}, "roughpi: option '--tuples' needs a number"},
      {{"--", "--tuples", "5"}, "roughpi: '--tuples' is not a number"},
      // A bad argument after good ones: nothing is counted.
      {{"100", "1e12", "abc"}, "roughpi: 'abc' is not a number"},
      {{"100", "99999999999999999999999"}, "roughpi: '99999999999999999999999' is larger than 10^22"},
      {{"1e23", "--help"}, "roughpi: '1e23' is larger than 10^22"},
      {{"--tuples"}, "roughpi: option '--tuples' needs a number"},
      {{"--tuples", "--time"}, "roughpi: option '--tuples' needs a number"},
      {{"--tuples", "abc"}, "roughpi: 'abc' is not a number"},
      {{"--tuples", "-5"}, "roughpi: '-5' is negative"},
      {{"--tuples", "5", "-k"}, "roughpi: option '-k' needs a number"},
      {{"--tuples", "5", "-k", "0"}, "roughpi: tuple length '0' is less than 1"},
      {{"--tuples", "5", "-k", "1e23"}, "roughpi: tuple length '1e23' is larger than 10^22"},
      {{"--tuples", "1e23"}, "roughpi: '1e23' is larger than 10^22"},
      {{"--tuples", "5", "--tuples", "6"},
       "roughpi: option '--tuples' is given twice with different numbers ('5', '6')"},
      {{"--tuples", "5", "-k", "1", "-k", "2"},
       "roughpi: option '-k' is given twice with different numbers ('1', '2')"},
      {{"-k", "3", "100"}, "roughpi: option '-k' goes only with '--tuples'"},
      {{"--tuples", "5", "7"}, "roughpi: unexpected number '7': '--tuples' takes exactly one number"},
      {{"7", "--tuples", "5"}, "roughpi: unexpected number '7': '--tuples' takes exactly one number"},
      {{"--time"}, "roughpi: no number to count (see 'roughpi --help')"},
      {{}, "roughpi: no number to count (see 'roughpi --help')"},
      {{"--devices", "1e10"}, "roughpi: unexpected number '1e10': '--devices' takes no number"},
      {{"7", "--devices"}, "roughpi: unexpected number '7': '--devices' takes no number"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << joined(c.args);
  }
}

// Arguments in error lines are escaped and shortened: one line, whatever the
// argument holds, and nothing a terminal would act on.
TEST(RoughpiProgram, ErrorLinesShowArgumentsEscaped) {
  const std::string digits(131000, '1');
  const BadCase cases[] = {
      {{"5\n"}, "roughpi: '5\\n' is not a number"},
      {{"12\nroughpi: fake"}, "roughpi: '12\\nroughpi: fake' is not a number"},
      {{"\x1b[31mred"}, "roughpi: '\\x1b[31mred' is not a number"},
      {{digits}, "roughpi: '111111111111111111111111...1111111111111' (131000 characters) is larger than 10^22"},
      {{"1 e 12"}, "roughpi: '1 e 12' is not a number"},
      {{"--\x1b[2J"}, "roughpi: unknown option '--\\x1b[2J'"},
      {{"--tuples", "7\r"}, "roughpi: '7\\r' is not a number"},
      {{"--tuples", "5", "-k", "\xc2\x9b"}, "roughpi: tuple length '\\xc2\\x9b' is not a number"},
      {{"--tuples", "5", std::string(131000, '0') + "7"},  // a good number, only too long to show
       "roughpi: unexpected number '000000000000000000000000...0000000000007' (131001 characters): "
       "'--tuples' takes exactly one number"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
  }
}

// Flags may be repeated, in either spelling, and an option with a value
// may be given again with the same value (however it is spelled); "--" only
// ends the options.
TEST(RoughpiProgram, RepeatedFlagsAndEndOfOptions) {
  const TuplesCase cases[] = {
      {{"--", "100"}, "25\n"},
      {{"100", "--", "1000", "0"}, "25\n168\n0\n"},
      {{"--tuples", "1e6", "-k", "2", "--"}, "2 228269\n"},
      {{"--tuples", "1e6", "--tuples", "1000000", "-k", "2", "-k", "2^1"}, "2 228269\n"},
      {{"-t", "2", "--threads", "2", "100"}, "25\n"},
      {{"--walk", "literal", "100", "--walk", "literal"}, "25\n"},
  };
  for (const TuplesCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 0) << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
  }

  const Outcome help = run_roughpi({"--help"});
  const Outcome version = run_roughpi({"--version"});
  const std::vector<std::string> help_calls[] = {
      {"-h", "--help"}, {"--help", "-h"}, {"--help", "--help"}};
  for (const std::vector<std::string>& args : help_calls) {
    const Outcome r = run_roughpi(args);
    EXPECT_EQ(r.status, 0) << joined(args);
    EXPECT_EQ(r.out, help.out) << joined(args);
    EXPECT_EQ(r.err, "") << joined(args);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v", "--version"}, {"--version", "-v", "-v"}}) {
    const Outcome r = run_roughpi(args);
    EXPECT_EQ(r.status, 0) << joined(args);
    EXPECT_EQ(r.out, version.out) << joined(args);
  }

  const Outcome timed = run_roughpi({"--time", "100", "--time", "--status", "--status"});
  EXPECT_EQ(timed.status, 0);
  EXPECT_EQ(timed.out, "25\n");
  const std::vector<std::string> lines = without_walk_line(lines_of(timed.err));
  ASSERT_EQ(lines.size(), 3u) << timed.err;  // D_1(100) = 17, D_2(100) = 0, then the time
  EXPECT_EQ(status_fields(lines[0]), "i=1 y=100 k=1 D=17");
  EXPECT_TRUE(is_seconds_line(lines[2])) << lines[2];
}

// The table's rows without their times: x and pi(x), which do not vary.
std::string table_without_times(const std::string& table) {
  std::string kept;
  for (const std::string& line : lines_of(table)) {
    const std::size_t colon = line.find("): ");
    const std::size_t count = colon == std::string::npos ? colon : line.find_first_not_of(' ', colon + 3);
    kept += (count == std::string::npos ? line : line.substr(0, line.find(' ', count))) + "\n";
  }
  return kept;
}

// The first line of stderr, which with --status names the walk and the
// threads: the rest holds times.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A value after '=' in a long option, or attached to a short one, is read as
// the same value given as the next argument: each form against the spaced
// one, whose results the other tests check.
TEST(RoughpiProgram, ValuesAfterEqualsOrAttached) {
  const std::string best = walk_method_name(best_walk_method());
  const struct {
    std::vector<std::string> args, spaced;
  } cases[] = {
      {{"--threads=2", "1e6"}, {"--threads", "2", "1e6"}},
      {{"-t2", "1e6"}, {"-t", "2", "1e6"}},
      {{"-t", "2", "-t2", "--threads=2", "1e6"}, {"-t", "2", "1e6"}},  // one option, one value
      {{"-t3", "--status", "1e6"}, {"-t", "3", "--status", "1e6"}},     // the threads the walk line names
      {{"--threads=1", "--status", "1e6"}, {"--threads", "1", "--status", "1e6"}},
      {{"--tuples=1e6", "-k3"}, {"--tuples", "1e6", "-k", "3"}},
      {{"-k4", "--tuples=10^6"}, {"-k", "4", "--tuples", "10^6"}},
      {{"--tuples=1e6", "-k", "2", "-k2"}, {"--tuples", "1e6", "-k", "2"}},
      {{"--walk=literal", "--status", "1e6"}, {"--walk", "literal", "--status", "1e6"}},
      {{"--walk=" + best, "--status", "1e6"}, {"--walk", best, "--status", "1e6"}},
      {{"--table", "--to=1e4"}, {"--table", "--to", "1e4"}},
      {{"--table", "--to=10^3", "--runs=2"}, {"--table", "--to", "10^3", "--runs", "2"}},
  };
  for (const auto& c : cases) {
    const Outcome r = run_roughpi(c.args);
    const Outcome spaced = run_roughpi(c.spaced);
    EXPECT_EQ(spaced.status, 0) << joined(c.spaced) << ": " << spaced.err;
    EXPECT_EQ(r.status, spaced.status) << joined(c.args) << ": " << r.err;
    EXPECT_NE(spaced.out, "") << joined(c.spaced);
    if (c.args[0] == "--table") {
      EXPECT_EQ(table_without_times(r.out), table_without_times(spaced.out)) << joined(c.args);
    } else {
      EXPECT_EQ(r.out, spaced.out) << joined(c.args);
    }
    EXPECT_EQ(first_line(r.err), first_line(spaced.err)) << joined(c.args);
  }
}

// The refusals of the '=' and attached forms: a flag given a value, an empty
// value, a conflict between spellings of one option, and the checks of the
// value itself as in the spaced form.
TEST(RoughpiProgram, BadValuesAfterEqualsOrAttached) {
  const BadCase cases[] = {
      {{"--time=1", "100"}, "roughpi: option '--time' takes no value"},
      {{"--status=", "100"}, "roughpi: option '--status' takes no value"},
      {{"100", "--help=yes"}, "roughpi: option '--help' takes no value"},
      {{"--threads=", "100"}, "roughpi: option '--threads' needs a number"},
      {{"--tuples="}, "roughpi: option '--tuples' needs a number"},
      {{"--checkpoint=", "1e6"}, "roughpi: option '--checkpoint' needs a file name"},
      {{"--part=", "--checkpoint=p", "1e6"}, "roughpi: option '--part' needs a part I/N"},
      {{"--threads=2", "-t", "3", "100"}, "roughpi: option '-t' is given twice with different numbers ('2', '3')"},
      {{"-t", "2", "--threads=3", "100"},
       "roughpi: option '--threads' is given twice with different numbers ('2', '3')"},
      {{"-t2", "-t3", "100"}, "roughpi: option '-t' is given twice with different numbers ('2', '3')"},
      {{"--tuples=5", "--tuples", "6"}, "roughpi: option '--tuples' is given twice with different numbers ('5', '6')"},
      {{"--threads=0", "100"}, "roughpi: thread count '0' is less than 1"},
      {{"-t1025", "100"}, "roughpi: thread count '1025' is more than 1024"},
      {{"-t=2", "100"}, "roughpi: thread count '=2' is not a number"},
      {{"--threads=2x", "100"}, "roughpi: thread count '2x' is not a number"},
      {{"--threads=-2", "100"}, "roughpi: thread count '-2' is negative"},
      {{"--tuples=5", "-k0"}, "roughpi: tuple length '0' is less than 1"},
      {{"-k3", "100"}, "roughpi: option '-k' goes only with '--tuples'"},
      {{"--to=1e4", "100"}, "roughpi: option '--to' goes only with '--table'"},
      {{"--table", "--to=1e4", "--to=1e5"},
       "roughpi: option '--to' is given twice with different numbers ('1e4', '1e5')"},
      {{"--table", "--to=5"}, "roughpi: '5' is not a power of ten from 10 to 10^22"},
      {{"--part=0/2", "--checkpoint=p", "1e6"}, "roughpi: part '0/2' is not I/N with 1 <= I <= N <= 100000"},
      {{"--recount=5", "100"}, "roughpi: option '--recount' goes only with '--combine'"},
      {{"--foo=3"}, "roughpi: unknown option '--foo=3'"},
      {{"--=3"}, "roughpi: unknown option '--=3'"},
      {{"-hv"}, "roughpi: unknown option '-hv'"},  // flags are not bundled
      {{"-x3"}, "roughpi: unknown option '-x3'"},
      {{"--thread=2", "100"}, "roughpi: unknown option '--thread=2'"},
      // A spaced value cannot start with '-': that is the next option.
      {{"--checkpoint", "-x.ckpt", "1e6"}, "roughpi: option '--checkpoint' needs a file name"},
      // After "--" the forms are numbers like any other argument.
      {{"--", "--threads=2"}, "roughpi: '--threads=2' is not a number"},
      {{"100", "--", "-t2"}, "roughpi: '-t2' is not a number"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << joined(c.args);
  }
  const Outcome walk = run_roughpi({"--walk=", "100"});
  EXPECT_EQ(walk.status, 2);
  EXPECT_EQ(walk.err.rfind("roughpi: option '--walk' needs a name (walks here: ", 0), 0u) << walk.err;
}

// Only the '=' form lets a file name start with '-': "--checkpoint=-x.ckpt"
// keeps the count in "-x.ckpt" (run in a folder of its own), as the spaced
// form keeps it in any other name; a part 1/1 is the whole count and prints it.
TEST(RoughpiProgram, FileNamesAfterEquals) {
  TempDir dir;
  const auto run_in_dir = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), ROUGHPI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  };
  const Outcome spaced = run_in_dir({"--checkpoint", "spaced.ckpt", "1e7"});
  EXPECT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_EQ(spaced.out, run_roughpi({"1e7"}).out);
  const Outcome r = run_in_dir({"--checkpoint=-x.ckpt", "1e7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, spaced.out);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"-x.ckpt", "spaced.ckpt"}));
  // Finished: the result again, from the file, with the name in either form.
  const Outcome again = run_in_dir({"--checkpoint=-x.ckpt", "--checkpoint=-x.ckpt", "1e7"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, spaced.out);
  const Outcome other = run_in_dir({"--checkpoint=-x.ckpt", "--checkpoint=x.ckpt", "1e7"});
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err,
            "roughpi: option '--checkpoint' is given twice with different files ('-x.ckpt', 'x.ckpt')\n");
  const Outcome whole = run_in_dir({"--part=1/1", "--checkpoint=-w.ckpt", "1e7"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, spaced.out);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"-w.ckpt", "-x.ckpt", "spaced.ckpt"}));
}

TEST(RoughpiProgram, HelpAndVersion) {
  const Outcome help = run_roughpi({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Usage: roughpi"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--tuples"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("from 0 to 10^22"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
  // The grammar as it is accepted, with no spaced-out forms.
  for (const char* form : {"DIGITSeDIGITS", "DIGITS^DIGITS", "1e12", "10^15", "0^0", "end of the options",
                           "--threads=4", "--recount P", "FILE|DIR|@LIST", "a part 1/1 is"}) {
    EXPECT_NE(help.out.find(form), std::string::npos) << form << "\n" << help.out;
  }
  EXPECT_EQ(help.out.find(" e DIGITS"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find(" ^ DIGITS"), std::string::npos) << help.out;
  const Outcome short_help = run_roughpi({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);

  for (const char* option : {"--version", "-v"}) {
    const Outcome r = run_roughpi({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, std::string("roughpi ") + ROUGHPI_PROJECT_VERSION + "\n") << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

// One line and status 1 at the first failed write, whatever was being printed;
// on a full stderr, status lines that cannot be written give status 1 alone.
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
  const std::vector<std::string> status_calls[] = {
      {"-t", "1", "--status", "1e10"}, {"--status", "--tuples", "1e6", "-k", "2"},
      {"--status", "--table", "--to", "1e3"}, {"--time", "1e10"}};
  for (const std::vector<std::string>& args : status_calls) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/full", ROUGHPI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome r = run_program(argv);
    EXPECT_EQ(r.status, 1) << joined(args);
    EXPECT_NE(r.out, "") << joined(args);  // the results are written all the same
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
  // The time left, once given, ends the line: ", about 16.5 s left".
  std::string shown = line;
  const std::size_t about = shown.find(", about ");
  if (about != std::string::npos) {
    double left = 0;
    char unit[8] = {};
    if (std::sscanf(shown.c_str() + about, ", about %lf %7[a-z] left%c", &left, unit, &end) != 2 || left < 0) {
      return false;
    }
    shown.resize(about);
  }
  if (std::sscanf(shown.c_str(), "progress: %lld.%lld%% done, %lf s%c", &whole, &tenth, &seconds,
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

// The status lines name the walk and the thread count, then report the tuple
// counts of the prime count in the order it forms them (roots i with
// mu(i) != 0, each k up to the first zero), whatever the number of threads.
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
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), expected.size() + 5) << r.err;
    EXPECT_EQ(lines.front(), walk_line(walk_method_name(best_walk_method()), std::stoi(threads)));
    lines.erase(lines.begin());
    // The plan: all tuple counts of pi(x) are planned as one batch.
    unsigned long long tasks = 0;
    double seconds = -1;
    char end = 0;
    EXPECT_EQ(std::sscanf(lines.front().c_str(), "status: plan tasks=%llu seconds=%lf%c", &tasks, &seconds, &end), 2)
        << lines.front();
    EXPECT_GT(tasks, 0u);
    EXPECT_GE(seconds, 0);
    lines.erase(lines.begin());
    EXPECT_EQ(lines.front().rfind("status: i=1 y=1000000000 k=1 D=", 0), 0u) << lines.front();
    for (std::size_t n = 0; n < expected.size(); ++n) {
      EXPECT_EQ(status_fields(lines[n]), expected[n]) << lines[n];
    }
    // Then the share done, each thread's busy time, and --time.
    expect_plain_progress({lines[expected.size()]});
    EXPECT_TRUE(is_busy_line(lines[expected.size() + 1], std::stoul(threads)))
        << lines[expected.size() + 1];
    EXPECT_TRUE(is_seconds_line(lines.back())) << lines.back();
  }
}

// Under --tuples the status lines have the same form, with i = 1: the same
// lines, but for the seconds, as the first root's lines of the prime count.
TEST(RoughpiProgram, StatusInTupleMode) {
  const Outcome one = run_roughpi({"--status", "--tuples", "1e6", "-k", "3"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "3 65501\n");
  const std::vector<std::string> one_lines = without_walk_line(lines_of(one.err));
  ASSERT_EQ(one_lines.size(), 1u) << one.err;
  EXPECT_EQ(status_fields(one_lines[0]), "i=1 y=1000000 k=3 D=65501") << one_lines[0];
  EXPECT_EQ(one.err.back(), '\n');

  const Outcome tuples = run_roughpi({"--tuples", "1e9", "--status"});
  const Outcome primes = run_roughpi({"--status", "1e9"});
  EXPECT_EQ(tuples.status, 0);
  EXPECT_EQ(primes.status, 0);
  const std::vector<std::string> tuple_lines = without_walk_line(lines_of(tuples.err));
  const std::vector<std::string> prime_lines = without_walk_line(lines_of(primes.err));
  ASSERT_EQ(tuple_lines.size(), lines_of(tuples.out).size()) << tuples.err;
  ASSERT_GT(prime_lines.size(), tuple_lines.size()) << primes.err;  // the roots i > 1 follow
  for (std::size_t n = 0; n < tuple_lines.size(); ++n) {
    EXPECT_NE(status_fields(tuple_lines[n]), "") << tuple_lines[n];
    EXPECT_EQ(status_fields(tuple_lines[n]), status_fields(prime_lines[n])) << n;
  }
  EXPECT_EQ(status_fields(prime_lines[tuple_lines.size()]).rfind("i=2 y=31622 k=1 D=", 0), 0u)
      << prime_lines[tuple_lines.size()];
}

// --walk: every walk this CPU has gives the same results; a name it does not
// know or a walk this CPU lacks is bad input, named with the walks it has.
TEST(RoughpiProgram, EveryWalkGivesTheSameResults) {
  std::string names;
  for (WalkMethod method : all_walk_methods) {
    if (!walk_method_available(method)) continue;
    names += names.empty() ? "" : ", ";
    names += walk_method_name(method);
    const Outcome r = run_roughpi({"--walk", walk_method_name(method), "1e10", "71021222453280"});
    EXPECT_EQ(r.status, 0) << walk_method_name(method);
    EXPECT_EQ(r.out, "455052511\n2301459365860\n") << walk_method_name(method);
    EXPECT_EQ(r.err, "") << walk_method_name(method);
    const Outcome t = run_roughpi({"--tuples", "1e12", "-k", "2", "--walk", walk_method_name(method),
                                   "--status"});
    EXPECT_EQ(t.out, "2 632304681176\n") << walk_method_name(method);
    EXPECT_EQ(lines_of(t.err).front(), walk_line(walk_method_name(method)));
  }
  std::printf("walks run: %s\n", names.c_str());

  const BadCase cases[] = {
      {{"--walk", "avx", "100"}, "no walk 'avx' on this CPU (walks here: "},
      {{"--walk", "AVX2", "100"}, "no walk 'AVX2' on this CPU (walks here: "},
      {{"--walk", "", "100"}, "no walk '' on this CPU (walks here: "},
      {{"100", "--walk"}, "option '--walk' needs a name (walks here: "},
      {{"--walk", "--time", "100"}, "option '--walk' needs a name (walks here: "},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    const std::string message = std::string("roughpi: ") + c.message;
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    if (message.back() == ' ') {
      EXPECT_EQ(r.err, message + names + ")\n");
    }
  }

  // Two different walks conflict, whichever this CPU has.
  const std::string best = walk_method_name(best_walk_method());
  if (best != "literal") {
    const Outcome r = run_roughpi({"--walk", "literal", "--walk", best, "100"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "roughpi: option '--walk' is given twice with different walks ('literal', '" + best +
                         "')\n");
  }

  const Outcome help = run_roughpi({"--help"});
  EXPECT_NE(help.out.find("--walk NAME"), std::string::npos);
  EXPECT_NE(help.out.find("This CPU: " + names + "; default " +
                          walk_method_name(best_walk_method()) + ".\n"),
            std::string::npos)
      << help.out;
}

// The example status line in --help has the form and the values that the
// program prints.
TEST(RoughpiProgram, HelpShowsARealStatusLine) {
  const Outcome help = run_roughpi({"--help"});
  const std::size_t start = help.out.find("\"status: ");
  ASSERT_NE(start, std::string::npos) << help.out;
  const std::size_t end = help.out.find('"', start + 1);
  ASSERT_NE(end, std::string::npos) << help.out;
  const std::string example = help.out.substr(start + 1, end - start - 1);
  const std::string fields = status_fields(example);
  ASSERT_NE(fields, "") << example;

  const Outcome r = run_roughpi({"--status", "1e9"});
  bool found = false;
  for (const std::string& line : lines_of(r.err)) found = found || status_fields(line) == fields;
  EXPECT_TRUE(found) << example << "\n" << r.err;
}

// Without -t the count runs on as many threads as the process may use: all
// CPUs of its affinity mask, one when it is held to one CPU.
TEST(RoughpiProgram, DefaultThreadCountIsTheAvailableCpus) {
  const std::string walk = walk_method_name(best_walk_method());
  const Outcome r = run_roughpi({"--status", "100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "25\n");
  EXPECT_EQ(lines_of(r.err).front(), walk_line(walk.c_str()));

  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  const Outcome one_cpu =
      run_program({"/usr/bin/taskset", "-c", "0", ROUGHPI_PROGRAM, "--status", "100"});
  EXPECT_EQ(one_cpu.status, 0);
  EXPECT_EQ(one_cpu.out, "25\n");
  EXPECT_EQ(lines_of(one_cpu.err).front(), walk_line(walk.c_str(), 1));
}

// A reader that goes away early ends the program by SIGPIPE, silently, as it
// does other Unix tools.
TEST(RoughpiProgram, ClosedPipeEndsSilently) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0) << std::strerror(errno);
  close(ends[0]);
  const Outcome r = run_roughpi({"--tuples", "1e6"}, nullptr, ends[1]);
  close(ends[1]);
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace roughpi
