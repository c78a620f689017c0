// `roughpi --table` with its run record, run as a user runs it: the record
// files of a short table read back (JSON by Python's parser, against the
// schema) and their counts compared with libprimecount and with the tuple
// counts and work tallies of the one-thread count; the table on stdout the
// same as without a record; any bytes on the command line recorded as valid
// JSON; a record that cannot be written refused before the table starts; the
// options of the table and their repeats.
#include <gtest/gtest.h>

#include <primecount.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/record_check.h"
#include "app/run_program.h"
#include "app/table_text.h"
#include "app/temp_dir.h"
#include "primes/prime_count.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"

namespace roughpi {
namespace {

// The table without its times: x, its exponent and pi(x) of every row.
std::vector<std::string> table_without_times(const std::string& table) {
  std::vector<std::string> lines = lines_of(table);
  for (std::string& line : lines) line = line.substr(0, 50);
  return lines;
}

TEST(RoughpiRecord, RoundTripOfAShortTable) {
  TempDir dir;
  const std::vector<std::string> args = {"--table", "--to", "1e6", "--runs", "3", "-t", "2",
                                         "--export-json", dir.file("r.json"), "--export-csv",
                                         dir.file("r.csv"), "--export-markdown", dir.file("r.md")};
  const Outcome r = run_roughpi(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, table_with_times_of(r.out, 6));
  const Outcome plain = run_roughpi({"--table", "--to", "1e6", "-t", "2"});
  EXPECT_EQ(table_without_times(r.out), table_without_times(plain.out));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"r.csv", "r.json", "r.md"}));  // no temporary left

  const CheckedRecord record = check_record({dir.file("r.json"), dir.file("r.csv"), dir.file("r.md")});
  ASSERT_TRUE(record.ok) << record.output;
  ASSERT_EQ(record.rows.size(), 6u);
  std::int64_t x = 1;
  for (const RecordRow& row : record.rows) {
    x *= 10;
    EXPECT_EQ(to_decimal(row.x), std::to_string(x));
    EXPECT_EQ(to_decimal(row.pi), std::to_string(primecount_pi(x))) << x;
    EXPECT_TRUE(row.verified) << x;
    EXPECT_EQ(row.runs, 3);
  }
  // The tuple counts of each row are those its prime count is made of, with
  // the one-thread count's values and work.
  std::vector<std::string> expected, got;
  for (x = 10; x <= 1'000'000; x *= 10) {
    for (const TupleJob& job : prime_count_jobs(x)) {
      TupleCountState state{};
      const int128 d = count_rough_tuples(job.y, job.k, state);
      expected.push_back(std::to_string(x) + " " + std::to_string(job.root) + " " + std::to_string(job.k) +
                         " " + to_decimal(job.y) + " " + to_decimal(d) + " " +
                         std::to_string(state.walked_b) + " " + std::to_string(state.pair_steps));
    }
  }
  for (const RecordTupleCount& t : record.tuple_counts) {
    got.push_back(to_decimal(t.x) + " " + std::to_string(t.i) + " " + std::to_string(t.k) + " " +
                  to_decimal(t.y) + " " + to_decimal(t.d) + " " + std::to_string(t.walked_b) + " " +
                  std::to_string(t.pair_steps));
  }
  EXPECT_EQ(got, expected);
  ASSERT_EQ(record.args.size(), args.size() + 1);
  for (std::size_t n = 0; n < args.size(); ++n) EXPECT_EQ(record.args[n + 1], "\"" + args[n] + "\"");
}

// A file name may hold any byte but '/' and NUL; the record must still be
// valid JSON in UTF-8, and the name readable in it.
TEST(RoughpiRecord, CommandLineBytesAreEscaped) {
  TempDir dir;
  const std::string name = "q\"b\\s\x01t\tn\nbad\xff-caf\xc3\xa9.json";
  const Outcome r = run_roughpi({"--table", "--to", "10", "--export-json", dir.file(name)});
  EXPECT_EQ(r.status, 0) << r.err;
  const CheckedRecord record = check_record({dir.file(name)});
  ASSERT_TRUE(record.ok) << record.output;
  ASSERT_EQ(record.args.size(), 6u);
  EXPECT_EQ(record.args[5], "\"" + dir.file("") + "q\\\"b\\\\s\\u0001t\\tn\\nbad\\ufffd-caf\\u00e9.json\"");
}

struct BadCase {
  std::vector<std::string> args;
  std::string message;  // the whole line on standard error, without the newline
};

// A record that cannot be written stops the run before the table, with
// nothing on stdout and no file made, not even for the good paths.
TEST(RoughpiRecord, UnwritablePathStopsBeforeTheTable) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  const std::string missing = dir.file("no/r.json");
  const BadCase cases[] = {
      {{"--table", "--export-json", missing},
       "roughpi: cannot write the record '" + missing + "': the folder '" + dir.file("no") + "' does not exist"},
      {{"--table", "--export-csv", dir.file("folder")},
       "roughpi: cannot write the record '" + dir.file("folder") + "': it is a folder"},
      {{"--table", "--export-json", dir.file("good.json"), "--export-markdown", missing},
       "roughpi: cannot write the record '" + missing + "': the folder '" + dir.file("no") + "' does not exist"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, c.message + "\n") << joined(c.args);
    EXPECT_EQ(dir.names(), std::set<std::string>{"folder"}) << joined(c.args);
  }
}

// A table whose output cannot be written leaves no record behind.
TEST(RoughpiRecord, FailedOutputLeavesNoRecord) {
  TempDir dir;
  const Outcome r = run_roughpi({"--table", "--to", "1e3", "--export-json", dir.file("r.json")}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("roughpi: cannot write the output: ") + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(dir.names(), std::set<std::string>{});
}

TEST(RoughpiRecord, OptionsOfTheTable) {
  const BadCase cases[] = {
      {{"--export-json", "r.json", "100"}, "roughpi: option '--export-json' goes only with '--table'"},
      {{"--export-markdown", "r.md", "--tuples", "5"},
       "roughpi: option '--export-markdown' goes only with '--table'"},
      {{"--runs", "3", "100"}, "roughpi: option '--runs' goes only with '--table'"},
      {{"--table", "--runs", "0"}, "roughpi: run count '0' is less than 1"},
      {{"--table", "--runs", "1001"}, "roughpi: run count '1001' is more than 1000"},
      {{"--table", "--runs", "-1"}, "roughpi: run count '-1' is less than 1"},
      {{"--table", "--runs"}, "roughpi: option '--runs' needs a number"},
      {{"--table", "--export-csv"}, "roughpi: option '--export-csv' needs a file name"},
      {{"--table", "--export-csv", "--runs", "2"}, "roughpi: option '--export-csv' needs a file name"},
      {{"--table", "--export-csv", ""}, "roughpi: option '--export-csv' needs a file name"},
      {{"--table", "--runs", "2", "--runs", "3"},
       "roughpi: option '--runs' is given twice with different numbers ('2', '3')"},
      {{"--table", "--export-json", "a.json", "--export-json", "b.json"},
       "roughpi: option '--export-json' is given twice with different files ('a.json', 'b.json')"},
      {{"--table", "--export-json", "r", "--export-csv", "r"},
       "roughpi: options '--export-json' and '--export-csv' name the same file 'r'"},
  };
  for (const BadCase& c : cases) {
    const Outcome r = run_roughpi(c.args);
    EXPECT_EQ(r.status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, c.message + "\n") << joined(c.args);
  }

  const Outcome help = run_roughpi({"--help"});
  for (const char* option : {"--runs N", "--export-json FILE", "--export-csv FILE", "--export-markdown FILE"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }

  // The same value again is no conflict.
  TempDir dir;
  const Outcome r = run_roughpi({"--table", "--to", "100", "--runs", "2", "--runs", "2", "--export-json",
                                 dir.file("r.json"), "--export-json", dir.file("r.json")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table_with_times_of(r.out, 2));
  const CheckedRecord record = check_record({dir.file("r.json")});
  ASSERT_TRUE(record.ok) << record.output;
  ASSERT_EQ(record.rows.size(), 2u);
  EXPECT_EQ(record.rows[1].runs, 2);
}

}  // namespace
}  // namespace roughpi
