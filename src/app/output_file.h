// The rules for every file roughpi writes (the run records; the checkpoints
// of long counts), in this one place:
// - Nothing the user did not name is created, opened for writing, truncated
//   or removed. The check before a run has no effect on any existing path:
//   it creates a file of a fresh name exclusively in the target's folder and
//   removes it again.
// - A regular file, or a missing path, is replaced whole: written to a fresh
//   uniquely named file in the same folder (created exclusively, never
//   through a link), flushed to disk, renamed over the target, the folder
//   synchronized; a reader sees the old file or the new one, never half of
//   one. A symbolic link to a file replaces the file and stays a link; the
//   file's permission bits are kept.
// - Anything else that can be written (a device such as /dev/null or
//   /dev/full, a FIFO, the standard output by /dev/stdout, NUL or CON on
//   Windows) is written in place, never replaced; so is a regular file that
//   is this process's standard output or error, added to at its end.
// - A folder, or a path that cannot be written, is refused before counting
//   with the path that failed and the system's reason.
// - A record never replaces a roughpi checkpoint (a file whose first bytes
//   say it is one) or a file that another process holds locked: the work
//   of a long count is not lost to a mistyped option.
// - Two options naming one file, however spelled (the same device and file
//   number, or the same resolved path of a file not there yet), are refused
//   before counting.
// Cost: a few system calls per check; a write, a flush and a rename per file.
#pragma once

#include <string>
#include <string_view>

#include "file_system.h"

namespace roughpi {

// What a file is written as: a record (or any output made whole at the
// end), which never replaces a roughpi checkpoint or a file another process
// holds locked; or the checkpoint of this run itself.
enum class FileRole { record, checkpoint };

// "" if `path` can take a file, else one line: "cannot write `what` 'PATH':
// why", with `what` such as "the record".
std::string check_output_file(const std::string& path, std::string_view what, FileRole role = FileRole::record);

// Whether the two paths name one file, however spelled: an existing file by
// its device and file number, a file not there yet by its resolved path.
bool same_output_file(const std::string& a, const std::string& b);

// Writes `text` to `path` by the rules above: "" on success, else one line
// as check_output_file gives it. On failure no temporary file is left and a
// replaced file is as it was.
std::string write_output_file(const std::string& path, std::string_view what, std::string_view text);

// A file that is written whole and then added to, by one process at a time
// (a checkpoint): `text` replaces the file at `path` as above (which must be
// a regular file or a missing path), and the new file stays open for
// appending as `handle`. The new file is locked (file_system.h) before it
// takes the old one's place, so the lock passes from the old file to the new
// without a gap.
// `held` is the locked old file, or no handle when `path` is missing; it is
// closed once the new file is in place. A file that appeared at a missing
// `path` meanwhile is not replaced: `appeared` is set and `held` is kept.
std::string start_locked_file(const std::string& path, std::string_view what, std::string_view text,
                              WriteHandle& held, WriteHandle& handle, bool& appeared);

// Removes what a process killed while replacing `path` left: the fresh files
// beside it named after it (fresh_stem) that no running process holds locked.
void remove_stale_fresh_files(const std::string& path);

// Adds `text` at the end of a file opened by start_locked_file, handed to
// the system at once. "" or one line.
std::string append_to_file(const std::string& path, std::string_view what, WriteHandle handle,
                           std::string_view text);

}  // namespace roughpi
