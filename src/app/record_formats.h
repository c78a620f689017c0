// The run record (run_record.h) as text: JSON (the whole record, schema
// "roughpi-record/1", see docs/records.md), CSV (one line per row
// and run) and Markdown (one table row per x). Each writer is one file:
// record_json.cpp, record_csv.cpp, record_markdown.cpp. Cost: linear in the
// record (rows, runs and tuple counts), a few kilobytes for a whole table.
#pragma once

#include <string>
#include <string_view>

#include "run_record.h"

namespace roughpi {

std::string record_json(const RunRecord& record);
std::string record_csv(const RunRecord& record);
std::string record_markdown(const RunRecord& record);

// A JSON string (quotes included) holding `text`. Any bytes may come in (a
// command line holds whatever was typed): well-formed UTF-8 is kept, '"',
// '\' and the controls U+0000..U+001F, U+007F..U+009F are escaped, and every
// byte that is not part of well-formed UTF-8 becomes U+FFFD (the replacement
// character), so the result is always valid JSON in valid UTF-8.
std::string json_string(std::string_view text);

// A CSV field (RFC 4180): quoted, with quotes doubled, if it holds a comma, a
// quote, a line break or leading or trailing spaces; as it is otherwise.
std::string csv_field(std::string_view text);

}  // namespace roughpi
