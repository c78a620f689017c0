// The run record as CSV: the header x,exponent,pi,verified,run,ms,walk,
// threads,cpu (and device, for a run with one), then one line per row and
// run (runs numbered from 1), for a spreadsheet or a plotting script. Cost: linear in the rows and runs.
#include <cstdio>

#include "record_formats.h"

namespace roughpi {

std::string csv_field(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string record_csv(const RunRecord& record) {
  // A run with a device has one more column, the device; others keep the
  // columns they always had.
  const bool device = !record.run.device.empty();
  std::string out = device ? "x,exponent,pi,verified,run,ms,walk,threads,cpu,device\n"
                           : "x,exponent,pi,verified,run,ms,walk,threads,cpu\n";
  const std::string walk = csv_field(record.run.walk);
  const std::string cpu = csv_field(record.machine.cpu) + (device ? "," + csv_field(record.run.device) : "");
  for (const RowRecord& row : record.rows) {
    for (std::size_t run = 0; run < row.ms.size(); ++run) {
      char ms[64];
      std::snprintf(ms, sizeof ms, "%.6f", row.ms[run]);
      out += to_decimal(row.x) + "," + std::to_string(row.exponent) + "," + to_decimal(row.pi) + "," +
             (row.verified ? "true" : "false") + "," + std::to_string(run + 1) + "," + ms + "," + walk + "," +
             std::to_string(record.run.threads) + "," + cpu + "\n";
    }
  }
  return out;
}

}  // namespace roughpi
