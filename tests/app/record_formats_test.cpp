// The run record as data and as text: JSON strings for any bytes (hand-worked
// cases, and random bytes read back by Python's JSON parser), CSV fields,
// the CSV and Markdown of a small record byte for byte, and what the record
// derives: medians, ratios, the growth exponent, the warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/record_formats.h"
#include "app/run_program.h"
#include "app/run_record.h"

namespace roughpi {
namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(JsonString, EscapesWhatJsonRequiresAndReplacesWhatIsNotUtf8) {
  const TextCase cases[] = {
      {"roughpi", "\"roughpi\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\x", "\"C:\\\\x\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\\u007f\""},
      {"\xc2\x85\xc2\x9b", "\"\\u0085\\u009b\""},            // C1 controls, well-formed UTF-8
      {"/tmp/caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"/tmp/caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},                            // U+00A0, just above C1
      {"\xff", "\"\\ufffd\""},
      {"a\x80z", "\"a\\ufffdz\""},                             // a continuation byte alone
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                      // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},           // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""}, // above U+10FFFF
      {"\xe6\x97", "\"\\ufffd\\ufffd\""},                      // cut short
      {"\xe6\x97x", "\"\\ufffd\\ufffdx\""},
      // Text that would show reordered or hidden: U+202E, U+2066, U+200B, U+FEFF.
      {"AMD \xe2\x80\xae" "DPYC", "\"AMD \\u202eDPYC\""},
      {"\xe2\x81\xa6x\xe2\x80\x8by\xef\xbb\xbf", "\"\\u2066x\\u200by\\ufeff\""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

// Python's parser must take every string, and a string that was UTF-8 must
// come back exactly.
TEST(JsonString, RandomBytesParseInPython) {
  std::mt19937_64 rng(4242);
  const unsigned char tricky[] = {0x00, 0x01, 0x1f, '"', '\\', '/', 'a', 0x7f, 0x80, 0xbf, 0xc2,
                                  0xc3, 0xa9, 0xe6, 0x97, 0xa5, 0xed, 0xa0, 0xf0, 0x9f, 0xff, '\n'};
  std::string array = "[";
  std::vector<std::string> inputs;
  for (int n = 0; n < 400; ++n) {
    std::string s;
    const std::size_t length = rng() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      s += static_cast<char>(rng() % 3 == 0 ? rng() % 256 : tricky[rng() % sizeof tricky]);
    }
    inputs.push_back(s);
    array += (n > 0 ? "," : "") + json_string(s);
  }
  array += "]";
  char path[] = "/tmp/roughpi-json-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, array.data(), array.size()), static_cast<ssize_t>(array.size()));
  close(fd);
  // One line per string: its UTF-8 bytes in hex, as Python reads them.
  const std::string script =
      "import json,sys\n"
      "raw=open(sys.argv[1],'rb').read()\n"
      "for s in json.loads(raw.decode('utf-8')):\n"
      "  print('=' + s.encode('utf-8').hex())\n";
  const Outcome r = run_program({ROUGHPI_PYTHON, "-c", script, path});
  std::remove(path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  for (const std::string& s : inputs) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // Which inputs are UTF-8 is Python's to say as well.
    bool utf8 = true;
    for (std::size_t n = 0; n < s.size() && utf8;) {
      const unsigned char c = static_cast<unsigned char>(s[n]);
      if (c < 0x80) {
        ++n;
        continue;
      }
      const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
      utf8 = c >= 0xc2 && c <= 0xf4 && n + length <= s.size();
      for (std::size_t m = 1; m < length && utf8; ++m) utf8 = (static_cast<unsigned char>(s[n + m]) & 0xc0) == 0x80;
      if (utf8 && length == 3) {
        const unsigned char second = static_cast<unsigned char>(s[n + 1]);
        utf8 = !(c == 0xe0 && second < 0xa0) && !(c == 0xed && second >= 0xa0);
      }
      if (utf8 && length == 4) {
        const unsigned char second = static_cast<unsigned char>(s[n + 1]);
        utf8 = !(c == 0xf0 && second < 0x90) && !(c == 0xf4 && second >= 0x90);
      }
      n += length;
    }
    // UTF-8 comes back byte for byte; anything else with replacement characters.
    std::string hex = "=";
    for (const char c : s) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
      hex += pair;
    }
    if (utf8) {
      EXPECT_EQ(line, hex) << json_string(s);
    } else {
      EXPECT_NE(line.find("efbfbd"), std::string::npos) << json_string(s) << " read as " << line;
    }
  }
}

TEST(CsvField, QuotedOnlyWhereCsvRequires) {
  const TextCase cases[] = {
      {"AMD EPYC", "AMD EPYC"},
      {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {" padded ", "\" padded \""},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

RowRecord row_of(std::int64_t x, std::int32_t exponent, std::int64_t pi, std::vector<double> ms) {
  RowRecord row;
  row.x = x;
  row.exponent = exponent;
  row.pi = pi;
  row.known = pi;
  row.ms = std::move(ms);
  return row;
}

RunRecord small_record() {
  RunRecord record;
  record.machine.cpu = "Example CPU, \"rev 2\" | fast";
  record.machine.usable_cpus = 2;
  record.run.walk = "avx2";
  record.run.threads = 2;
  record.run.runs = 3;
  record.rows.push_back(row_of(10, 1, 4, {0.0, 0.0, 0.0}));
  record.rows.push_back(row_of(100, 2, 25, {0.5, 0.25, 0.75}));
  record.rows.push_back(row_of(1000, 3, 168, {1.5, 1.0, 3.0}));
  return record;
}

TEST(RecordText, CsvOfASmallRecord) {
  EXPECT_EQ(record_csv(small_record()),
            "x,exponent,pi,verified,run,ms,walk,threads,cpu\n"
            "10,1,4,true,1,0.000000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "10,1,4,true,2,0.000000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "10,1,4,true,3,0.000000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "100,2,25,true,1,0.500000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "100,2,25,true,2,0.250000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "100,2,25,true,3,0.750000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "1000,3,168,true,1,1.500000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "1000,3,168,true,2,1.000000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n"
            "1000,3,168,true,3,3.000000,avx2,2,\"Example CPU, \"\"rev 2\"\" | fast\"\n");
}

// The ratio after a median of 0 is "–", as in the JSON (null); a wrong
// count is named below the table.
TEST(RecordText, MarkdownOfASmallRecord) {
  RunRecord record = small_record();
  EXPECT_EQ(record_markdown(record),
            "CPU: Example CPU, \"rev 2\" \\| fast; walk: avx2; threads: 2; runs per row: 3\n\n"
            "| x | π(x) | median ms | ± | ratio |\n"
            "|---:|---:|---:|---:|---:|\n"
            "| 10 | 4 | 0.000 | 0.000 | – |\n"
            "| 100 | 25 | 0.500 | 0.250 | – |\n"
            "| 1000 | 168 | 1.500 | 1.000 | 3.00 |\n");
  record.rows[1].pi = 26;
  record.rows[1].verified = false;
  const std::string text = record_markdown(record);
  EXPECT_NE(text.find("| 100 | 26 |"), std::string::npos) << text;
  EXPECT_NE(text.find("\nWarning: pi(10^2) = 26 differs from the known 25\n"), std::string::npos) << text;
}

TEST(RecordStatistics, MedianRatioAndSpread) {
  EXPECT_EQ(median_of({3, 1, 2}), 2);
  EXPECT_EQ(median_of({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median_of({7}), 7);
  EXPECT_EQ(median_of({}), 0);
  EXPECT_EQ(min_of({3, 1, 2}), 1);
  EXPECT_EQ(max_of({3, 1, 2}), 3);
  const RunRecord record = small_record();
  EXPECT_FALSE(median_ratio(record.rows, 0));  // the first row
  EXPECT_FALSE(median_ratio(record.rows, 1));  // after a median of 0
  ASSERT_TRUE(median_ratio(record.rows, 2));
  EXPECT_DOUBLE_EQ(*median_ratio(record.rows, 2), 3.0);
}

// Times that grow exactly as x^0.7 give 0.7; rows under a second are left out.
TEST(RecordStatistics, GrowthExponent) {
  std::vector<RowRecord> rows;
  double x = 1;
  for (std::int32_t e = 1; e <= 18; ++e) {
    x *= 10;
    const double ms = 4e-8 * std::pow(x, 0.7);  // 1000 ms between 10^14 and 10^15
    rows.push_back(row_of(static_cast<std::int64_t>(x), e, 0, {ms * 1.1, ms, ms * 0.9}));
  }
  const Growth growth = growth_of(rows);
  ASSERT_TRUE(growth.exponent);
  EXPECT_NEAR(*growth.exponent, 0.7, 1e-9);
  ASSERT_EQ(growth.rows.size(), 4u);
  EXPECT_EQ(growth.rows.front(), 1'000'000'000'000'000);
  rows.resize(15);  // one row of a second or more: nothing fitted, no row named
  EXPECT_FALSE(growth_of(rows).exponent);
  EXPECT_TRUE(growth_of(rows).rows.empty());
}

TEST(RecordStatistics, Warnings) {
  RunRecord record = small_record();
  record.build.optimized = true;
  record.build.sanitizers = false;
  record.run.threads = 2;
  record.run.counted_seconds = 10;
  record.run.counted_cpu_seconds = 19;  // share 0.95
  EXPECT_EQ(record_warnings(record), std::vector<std::string>());
  EXPECT_DOUBLE_EQ(*cpu_share(record.run), 0.95);

  record.run.counted_cpu_seconds = 12.4;  // share 0.62
  EXPECT_EQ(record_warnings(record),
            std::vector<std::string>{"CPU share 0.62 under 90%: the machine was shared"});
  record.run.threads = 4;  // more threads than the 2 usable CPUs
  record.run.counted_cpu_seconds = 20;
  EXPECT_EQ(record_warnings(record), std::vector<std::string>{
                                         "CPU share 0.50 under 90%: more threads (4) than usable CPUs (2)"});
  record.run.counted_seconds = 0.5;  // too short a time to judge the share
  record.run.counted_cpu_seconds = 0.1;
  EXPECT_EQ(record_warnings(record), std::vector<std::string>());

  record.build.optimized = false;
  record.build.sanitizers = true;
  record.rows[2].pi = 169;
  record.rows[2].verified = false;
  EXPECT_EQ(record_warnings(record),
            (std::vector<std::string>{"debug build: built without optimization",
                                      "sanitizer build: the times are not the program's",
                                      "pi(10^3) = 169 differs from the known 168"}));
}

}  // namespace
}  // namespace roughpi
