// The table run in this process, with counters that can be made wrong: a
// count that differs from the known pi(10^n) in any run is recorded as not
// verified, reported on stderr, and ends the run with status 1 while the
// table goes on; each row is counted `runs` times, with the tuple counts
// taken from the first; a record file that cannot be written is reported
// after the others are written, and leaves nothing behind.
#include <gtest/gtest.h>

#include <primecount.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/record_check.h"
#include "app/record_formats.h"
#include "app/table_run.h"
#include "app/table_text.h"
#include "app/temp_dir.h"
#include "app/known_prime_counts.h"
#include "read_back.h"
#include "app/app_platform.h"
#include "support/platform.h"

namespace roughpi {
namespace {

// Counts by libprimecount, wrong where told to, and remembers its calls.
// Past 10^12 it answers from the table of known values instead (libprimecount
// takes minutes there), so those rows test the table's bytes and checks, not
// a count.
struct FakeCounter {
  int128 wrong_x = -1;
  std::int32_t wrong_run = 0;  // which run of that row is wrong
  int128 last_x = 0;
  std::int32_t run = 0;
  std::vector<std::int64_t> calls;
  std::vector<bool> asked_for_tuple_counts;
};

int128 fake_count(void* context, int128 x, std::vector<TupleCountRecord>* tuple_counts) {
  FakeCounter& c = *static_cast<FakeCounter*>(context);
  c.run = x == c.last_x ? c.run + 1 : 0;
  c.last_x = x;
  if (fits_int64(x)) c.calls.push_back(static_cast<std::int64_t>(x));
  c.asked_for_tuple_counts.push_back(tuple_counts != nullptr);
  if (tuple_counts != nullptr) tuple_counts->push_back({1, 1, x, {x / 2, 0.001, 0, 0}});
  int exponent = 0;
  for (int128 p = 1; p < x; p *= 10) ++exponent;
  const int128 pi =
      exponent <= 12 ? primecount_pi(static_cast<std::int64_t>(x)) : known_prime_count_of_power_of_ten(exponent);
  return x == c.wrong_x && c.run == c.wrong_run ? pi + 1 : pi;
}

struct TableOutcome {
  int status;
  std::string out, err;
  RunRecord record;
};

TableOutcome run_fake_table(FakeCounter& counter, const TableRun& table) {
  TableOutcome outcome;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // What the caller fills in before the table.
  outcome.record.version = "test";
  outcome.record.build = this_build();
  outcome.record.machine = this_machine();
  outcome.record.run.start = utc_timestamp();
  outcome.record.run.walk = "fake";
  outcome.record.run.runs = table.runs;
  outcome.status = run_table(table, RowCounter{fake_count, &counter}, outcome.record, out, err);
  outcome.out = read_back(out);
  outcome.err = read_back(err);
  return outcome;
}

TEST(TableRun, WrongCountIsRecordedReportedAndFails) {
  TempDir dir;
  for (std::int32_t wrong_run : {0, 1}) {  // the first run of the row, or a later one
    FakeCounter counter;
    counter.wrong_x = 1000;
    counter.wrong_run = wrong_run;
    TableRun table;
    table.last_exponent = 5;
    table.runs = 2;
    table.exports = {{dir.file("r.json"), record_json}};
    const TableOutcome r = run_fake_table(counter, table);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "roughpi: pi(1000) = 169 differs from the known value 168\n");
    // The table went on to its end, showing the wrong count.
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    EXPECT_NE(lines[7].find(" 169 "), std::string::npos) << lines[7];

    const CheckedRecord record = check_record({dir.file("r.json")});
    ASSERT_TRUE(record.ok) << record.output;
    ASSERT_EQ(record.rows.size(), 5u);
    for (const RecordRow& row : record.rows) {
      const auto x = static_cast<std::int64_t>(row.x);
      EXPECT_EQ(row.verified, x != 1000) << x;
      EXPECT_EQ(static_cast<std::int64_t>(row.pi), primecount_pi(x) + (x == 1000 ? 1 : 0)) << x;
      EXPECT_EQ(row.runs, 2);
    }
    EXPECT_NE(std::find(record.warnings.begin(), record.warnings.end(),
                        "pi(10^3) = 169 differs from the known 168"),
              record.warnings.end());
  }
}

TEST(TableRun, EachRowCountedRunsTimesTupleCountsFromTheFirst) {
  FakeCounter counter;
  TableRun table;
  table.last_exponent = 3;
  table.runs = 3;
  const TableOutcome r = run_fake_table(counter, table);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, table_with_times_of(r.out, 3));
  EXPECT_EQ(counter.calls, (std::vector<std::int64_t>{10, 10, 10, 100, 100, 100, 1000, 1000, 1000}));
  EXPECT_EQ(counter.asked_for_tuple_counts,
            (std::vector<bool>{true, false, false, true, false, false, true, false, false}));
  ASSERT_EQ(r.record.rows.size(), 3u);
  for (const RowRecord& row : r.record.rows) {
    EXPECT_EQ(row.ms.size(), 3u);
    EXPECT_EQ(row.tuple_counts.size(), 1u);
    EXPECT_TRUE(row.verified);
  }
  EXPECT_GT(r.record.run.counted_seconds, 0.0);
}

TEST(TableRun, FailedRecordWriteIsStatusOneAndLeavesNothing) {
  TempDir dir;
  FakeCounter counter;
  TableRun table;
  table.last_exponent = 2;
  const std::string missing = dir.file("gone/r.json");  // a folder that is not there
  table.exports = {{missing, record_json}, {dir.file("r.csv"), record_csv}};
  const TableOutcome r = run_fake_table(counter, table);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "roughpi: cannot write the record '" + missing + "': cannot create a file in the folder '" + dir.file("gone") + "': No such file or directory\n");
  EXPECT_EQ(dir.names(), std::set<std::string>{"r.csv"});  // the other file is written
}

// Rows past 10^18: x and the count widen their fields (the count passes 20
// digits at 10^22) and stay exact past 2^63 and 2^64, in the table, the
// check against the known value and the record.
TEST(TableRun, RowsPast10To18WidenAndAreCheckedInFull) {
  TempDir dir;
  FakeCounter counter;
  counter.wrong_x = wide_power_of_ten(22);
  TableRun table;
  table.last_exponent = 22;
  table.exports = {{dir.file("r.json"), record_json}, {dir.file("r.csv"), record_csv}};
  const TableOutcome r = run_fake_table(counter, table);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "roughpi: pi(10000000000000000000000) = 201467286689315906291 differs from the known value "
            "201467286689315906290\n");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u + 22u) << r.out;
  const struct {
    std::size_t line;
    const char* start;
  } rows[] = {
      {5 + 17, "1000000000000000000(10^18.0):     24739954287740860 "},
      {5 + 18, "10000000000000000000(10^19.0):    234057667276344607 "},
      {5 + 19, "100000000000000000000(10^20.0):   2220819602560918840 "},
      {5 + 20, "1000000000000000000000(10^21.0):  21127269486018731928 "},
      {5 + 21, "10000000000000000000000(10^22.0):  201467286689315906291 "},
  };
  for (const auto& row : rows) EXPECT_EQ(lines[row.line].rfind(row.start, 0), 0u) << lines[row.line];

  const CheckedRecord record = check_record({dir.file("r.json"), dir.file("r.csv")});
  ASSERT_TRUE(record.ok) << record.output;
  ASSERT_EQ(record.rows.size(), 22u);
  EXPECT_TRUE(record.rows[20].verified);
  EXPECT_FALSE(record.rows[21].verified);
  EXPECT_EQ(to_decimal(record.rows[19].x), "100000000000000000000");
  EXPECT_EQ(to_decimal(record.rows[20].pi), "21127269486018731928");
  ASSERT_EQ(record.tuple_counts.size(), 22u);
  EXPECT_EQ(to_decimal(record.tuple_counts[21].y), "10000000000000000000000");
  EXPECT_EQ(to_decimal(record.tuple_counts[21].d), "5000000000000000000000");
  EXPECT_NE(std::find(record.warnings.begin(), record.warnings.end(),
                      "pi(10^22) = 201467286689315906291 differs from the known 201467286689315906290"),
            record.warnings.end());
}

}  // namespace
}  // namespace roughpi
