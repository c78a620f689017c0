// The run record as Markdown, for a README or a report: a line naming the
// CPU, walk, threads (device, if any) and runs, then | x | π(x) | median ms | ± | ratio |, one
// row per x, with ± = (max - min) / 2 over the runs, and the record's warnings
// below it. Cost: linear in the rows.
#include <cstdio>

#include "record_formats.h"

namespace roughpi {

namespace {

// Text in a table cell: a '|' would end the cell, a line break the table.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

std::string record_markdown(const RunRecord& record) {
  const RunInfo& run = record.run;
  std::string out = "CPU: " + cell(record.machine.cpu) + "; walk: " + cell(run.walk) + "; threads: " +
                    std::to_string(run.threads) + (run.device.empty() ? "" : "; device: " + cell(run.device)) +
                    "; runs per row: " + std::to_string(run.runs) + "\n\n";
  out += "| x | π(x) | median ms | ± | ratio |\n";
  out += "|---:|---:|---:|---:|---:|\n";
  for (std::size_t n = 0; n < record.rows.size(); ++n) {
    const RowRecord& row = record.rows[n];
    const std::optional<double> ratio = median_ratio(record.rows, n);
    out += "| " + to_decimal(row.x) + " | " + to_decimal(row.pi) + " | " + fixed(median_of(row.ms), 3) + " | " + fixed((max_of(row.ms) - min_of(row.ms)) / 2, 3) +
           " | " + (ratio ? fixed(*ratio, 2) : "–") + " |\n";
  }
  // Below the table, what makes its numbers doubtful (a wrong count first of all).
  const std::vector<std::string> warnings = record_warnings(record);
  if (!warnings.empty()) out += "\n";
  for (const std::string& warning : warnings) out += "Warning: " + cell(warning) + "\n";
  return out;
}

}  // namespace roughpi
