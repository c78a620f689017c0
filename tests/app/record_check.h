// Test helper: a run record read back by Python's JSON parser and checked
// against the schema by tests/app/check_record.py, with what it found in a
// form the test compares with independent counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "support/int128.h"

namespace roughpi {

struct RecordRow {
  int128 x, pi;
  bool verified;
  std::int64_t runs;
};

struct RecordTupleCount {
  int128 x;
  std::int64_t i, k;
  int128 y, d;
  std::int64_t walked_b, pair_steps;
};

// The next field as a decimal integer of up to 38 digits; -1 if it is not one.
inline int128 read_wide_field(std::istream& in) {
  std::string text;
  in >> text;
  if (text.empty() || text.size() > 38) return -1;
  int128 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

struct CheckedRecord {
  bool ok = false;
  std::string output;  // the checker's, for failure messages
  std::vector<RecordRow> rows;
  std::vector<RecordTupleCount> tuple_counts;
  std::vector<std::string> args;      // the command line, each in JSON with ASCII escapes
  std::vector<std::string> warnings;
};

// Checks the JSON file and, if given, the CSV and Markdown files of the
// same run. Skips the test where Python is missing.
inline CheckedRecord check_record(const std::vector<std::string>& files) {
  CheckedRecord record;
  std::vector<std::string> argv{ROUGHPI_PYTHON, ROUGHPI_CHECK_RECORD};
  argv.insert(argv.end(), files.begin(), files.end());
  const Outcome r = run_program(argv);
  record.output = r.out + r.err;
  record.ok = r.status == 0;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string what;
    fields >> what;
    if (what == "row") {
      RecordRow row{};
      std::string verified;
      row.x = read_wide_field(fields);
      row.pi = read_wide_field(fields);
      fields >> verified >> row.runs;
      row.verified = verified == "true";
      record.rows.push_back(row);
    } else if (what == "tuple") {
      RecordTupleCount t{};
      t.x = read_wide_field(fields);
      fields >> t.i >> t.k;
      t.y = read_wide_field(fields);
      t.d = read_wide_field(fields);
      fields >> t.walked_b >> t.pair_steps;
      record.tuple_counts.push_back(t);
    } else if (what == "arg") {
      record.args.push_back(line.substr(4));
    } else if (what == "warning") {
      record.warnings.push_back(line.substr(8));
    }
  }
  return record;
}

}  // namespace roughpi
