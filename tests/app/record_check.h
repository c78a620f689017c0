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

namespace roughpi {

struct RecordRow {
  std::int64_t x, pi;
  bool verified;
  std::int64_t runs;
};

struct RecordTupleCount {
  std::int64_t x, i, k, y, d, walked_b, pair_steps;
};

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
      fields >> row.x >> row.pi >> verified >> row.runs;
      row.verified = verified == "true";
      record.rows.push_back(row);
    } else if (what == "tuple") {
      RecordTupleCount t{};
      fields >> t.x >> t.i >> t.k >> t.y >> t.d >> t.walked_b >> t.pair_steps;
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
