// The run record as JSON, schema "roughpi-record/1" (docs/records.md
// explains every field). Integers that can pass 2^53 (x, pi, D,
// walked b, pair steps, y) are decimal strings, so that no reader rounds
// them through a double; times are numbers, in enough digits for a
// nanosecond clock. Cost: linear in the record.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "record_formats.h"
#include "utf8.h"

namespace roughpi {

// Scans byte by byte: a byte under 0x80 is its own code point, and a byte at or above it goes to
// utf8_sequence, which gives the sequence's length and code point, or 0 when the bytes there are
// not well-formed UTF-8.
std::string json_string(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t n = 0; n < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    char32_t code_point = c;
    std::size_t length = 1;
    if (c >= 0x80) {
      length = utf8_sequence(text.substr(n), code_point);
      if (length == 0) {  // not UTF-8: the replacement character, one per byte
        out += "\\ufffd";
        ++n;
        continue;
      }
    }
    if (code_point == '"') {
      out += "\\\"";
    } else if (code_point == '\\') {
      out += "\\\\";
    } else if (code_point == '\n') {
      out += "\\n";
    } else if (code_point == '\t') {
      out += "\\t";
    } else if (code_point == '\r') {
      out += "\\r";
    } else if (code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f) || is_format_character(code_point)) {
      out += "\\u";  // a reader's terminal shows these as escapes, never acts on them
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code_point >> shift) & 15];
    } else {
      // The sequence's own bytes are copied, so well-formed multi-byte characters come out
      // unchanged.
      out.append(text.substr(n, length));
    }
    n += length;
  }
  return out + "\"";
}

namespace {

// Both overloads write the decimal digits inside quotes, so x, pi and the tally counts reach the
// reader as strings.
std::string quoted_integer(std::int64_t value) { return "\"" + std::to_string(value) + "\""; }
std::string quoted_integer(int128 value) { return "\"" + to_decimal(value) + "\""; }

// A finite number in JSON; `digits` after the point.
std::string number(double value, int digits) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(value)) return "null";
  char text[64];
  // Fixed-point with `digits` after the point: number(1.5, 6) is "1.500000".
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// An absent value is written as null, like a non-finite one.
std::string optional_number(const std::optional<double>& value, int digits) {
  return value ? number(*value, digits) : "null";
}

std::string string_list(const std::vector<std::string>& values) {
  std::string out = "[";
  // The separator goes before every element but the first; an empty vector gives "[]".
  for (std::size_t n = 0; n < values.size(); ++n) out += (n > 0 ? ", " : "") + json_string(values[n]);
  return out + "]";
}

// y, d, walked_b and pair_steps are quoted integers; the seconds have nine digits, one per
// nanosecond.
std::string tuple_count_json(const TupleCountRecord& t) {
  return "{\"i\": " + std::to_string(t.i) + ", \"k\": " + std::to_string(t.k) +
         ", \"y\": " + quoted_integer(t.y) + ", \"d\": " + quoted_integer(t.tally.count) +
         ", \"seconds\": " + number(t.tally.seconds, 9) + ", \"walked_b\": " + quoted_integer(t.tally.walked_b) +
         ", \"pair_steps\": " + quoted_integer(t.tally.pair_steps) + "}";
}

// Takes the whole vector and an index because the ratio compares this row with the one before it.
std::string row_json(const std::vector<RowRecord>& rows, std::size_t index) {
  const RowRecord& row = rows[index];
  std::string ms = "[";
  for (std::size_t n = 0; n < row.ms.size(); ++n) ms += (n > 0 ? ", " : "") + number(row.ms[n], 6);
  ms += "]";
  std::string out = "    {\n";
  out += "      \"x\": " + quoted_integer(row.x) + ", \"exponent\": " + std::to_string(row.exponent) + ",\n";
  out += "      \"pi\": " + quoted_integer(row.pi) + ",\n";
  out += std::string("      \"verified\": ") + (row.verified ? "true" : "false") + ",\n";
  out += "      \"ms\": " + ms + ",\n";
  // For a row with no times, median_of, min_of and max_of each give 0.
  out += "      \"median_ms\": " + number(median_of(row.ms), 6) + ", \"min_ms\": " + number(min_of(row.ms), 6) +
         ", \"max_ms\": " + number(max_of(row.ms), 6) + ",\n";
  // Null for the first row, or when the previous row's median is 0.
  out += "      \"ratio\": " + optional_number(median_ratio(rows, index), 6) + ",\n";
  out += "      \"tuple_counts\": [";
  for (std::size_t n = 0; n < row.tuple_counts.size(); ++n) {
    out += (n > 0 ? ",\n        " : "\n        ") + tuple_count_json(row.tuple_counts[n]);
  }
  // An empty list closes as "[]" on the same line; otherwise "]" stands on its own line under the
  // entries.
  out += row.tuple_counts.empty() ? "]\n" : "\n      ]\n";
  return out + "    }";
}

}  // namespace

// Built by concatenation, with keys in a fixed order and two spaces per level of nesting; the text
// ends with a newline.
std::string record_json(const RunRecord& record) {
  const BuildRecord& build = record.build;
  const MachineRecord& machine = record.machine;
  const RunInfo& run = record.run;
  std::string out = "{\n";
  out += "  \"schema\": " + json_string(record_schema) + ",\n";
  out += "  \"program\": {\"name\": \"roughpi\", \"version\": " + json_string(record.version) + "},\n";
  out += "  \"build\": {\"compiler\": " + json_string(build.compiler) + ", \"build_type\": " +
         json_string(build.build_type) + ", \"flags\": " + json_string(build.flags) +
         ", \"sanitizers\": " + (build.sanitizers ? "true" : "false") + "},\n";
  out += "  \"machine\": {\n";
  out += "    \"cpu\": " + json_string(machine.cpu) + ",\n";
  out += "    \"vendor\": " + json_string(machine.vendor) + ",\n";
  out += "    \"features\": " + string_list(machine.features) + ",\n";
  out += "    \"logical_cpus\": " + std::to_string(machine.logical_cpus) + ",\n";
  out += "    \"usable_cpus\": " + std::to_string(machine.usable_cpus) + ",\n";
  // A memory size of 0 means the system did not say, so it is written as null rather than 0.
  out += "    \"memory_bytes\": " + (machine.memory_bytes > 0 ? std::to_string(machine.memory_bytes) : "null") + ",\n";
  out += "    \"os\": {\"name\": " + json_string(machine.os_name) + ", \"version\": " +
         json_string(machine.os_version) + "}\n";
  out += "  },\n";
  out += "  \"run\": {\n";
  out += "    \"start\": " + json_string(run.start) + ",\n";
  out += "    \"command_line\": " + string_list(run.command_line) + ",\n";
  out += "    \"walk\": " + json_string(run.walk) + ",\n";
  out += "    \"threads\": " + std::to_string(run.threads) + ",\n";
  // The "device" key is written only when a device was named, and left out otherwise.
  if (!run.device.empty()) out += "    \"device\": " + json_string(run.device) + ",\n";
  out += "    \"runs\": " + std::to_string(run.runs) + ",\n";
  // Null when no load average was taken; otherwise each value with two decimals.
  std::string load = "null";
  if (run.load_average) {
    load = "[";
    for (std::size_t n = 0; n < run.load_average->size(); ++n) {
      load += (n > 0 ? ", " : "") + number((*run.load_average)[n], 2);
    }
    load += "]";
  }
  out += "    \"load_average\": " + load + ",\n";
  // Null when no wall time was counted or threads is not positive (cpu_share).
  out += "    \"cpu_share\": " + optional_number(cpu_share(run), 4) + "\n";
  out += "  },\n";
  out += "  \"rows\": [";
  for (std::size_t n = 0; n < record.rows.size(); ++n) out += (n > 0 ? ",\n" : "\n") + row_json(record.rows, n);
  out += record.rows.empty() ? "],\n" : "\n  ],\n";
  // growth_of gives no exponent and an empty rows list when fewer than two rows reach
  // growth_min_ms.
  const Growth growth = growth_of(record.rows);
  std::string growth_rows = "[";
  for (std::size_t n = 0; n < growth.rows.size(); ++n) {
    growth_rows += (n > 0 ? ", " : "") + quoted_integer(growth.rows[n]);
  }
  growth_rows += "]";
  out += "  \"growth\": {\"exponent\": " + optional_number(growth.exponent, 4) + ", \"rows\": " + growth_rows +
         "},\n";
  // The same warnings, in the same order, that record_markdown prints below its table.
  out += "  \"warnings\": " + string_list(record_warnings(record)) + "\n";
  return out + "}\n";
}

}  // namespace roughpi
