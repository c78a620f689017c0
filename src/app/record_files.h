// The record's files: each written whole, at the end of the run, to FILE.tmp
// and then renamed to FILE, so that a reader never sees half a record and a
// failed run leaves none. Before the table starts, each path is tried (the
// temporary opened for writing, then removed), so that a mistyped folder is
// found before an hour of counting rather than after. Cost: one open and
// remove per file before, one write and rename per file after.
#pragma once

#include <string>

namespace roughpi {

// Whether `path` can take a record: "" if so, else one line saying why
// (naming the path as given).
std::string check_record_path(const std::string& path);

// Writes `text` to path.tmp and renames it to `path`. Returns "" on success,
// else one line saying why; on failure no temporary is left.
std::string write_record_file(const std::string& path, const std::string& text);

}  // namespace roughpi
