// `roughpi --table`: the benchmark table of roughpi-bench, each row counted
// `runs` times and shown with its median time, every count checked against
// the published pi(10^n), and the run recorded (run_record.h) for the files
// asked for. The table's bytes are roughpi-bench's (the same row printing,
// benchmark_driver.h); with one run per row its times are measured as there,
// from the previous clock reading to the end of the count.
// Cost: the counts; the rest is a few clock readings per run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_record.h"

namespace roughpi {

// What counts a row: pi(x), with `context` handed through. The tuple counts
// the count is made of are appended to `tuple_counts` unless it is null.
struct RowCounter {
  int128 (*count)(void* context, int128 x, std::vector<TupleCountRecord>* tuple_counts);
  void* context;
};

// A file of the record and how it is written.
struct RecordExport {
  std::string path;
  std::string (*format)(const RunRecord& record);
  const char* option = "";  // the option that names it
};

struct TableRun {
  std::int32_t last_exponent = 18;  // rows 10^1 .. 10^last_exponent, at most 10^22
  std::int32_t runs = 1;            // counts per row
  std::vector<RecordExport> exports;  // paths already checked (check_output_file)
};

// Prints the table on `out` and fills record.rows and the counted times of
// record.run (the rest of the record is the caller's). A count that differs
// from the known value gets a line on `err` and the table goes on; at the end
// the files are written. Returns the exit status: 0; 1 after a failed write
// (of `out`: at once; of a file: after trying the others) or a count that
// differs from the known value.
int run_table(const TableRun& table, const RowCounter& counter, RunRecord& record, std::FILE* out,
              std::FILE* err);

}  // namespace roughpi
