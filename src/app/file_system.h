// The file-system questions behind every file roughpi writes: what a path
// names once its links are followed, exclusive creation of a fresh file, a
// write handed whole to the system, flushing to disk, replacing one file
// by another in one step, the names in a folder, and locks that end with the
// process that holds them. Each is one small function with one #if per
// operating system (file_system.cpp): POSIX (Linux, macOS) and Windows
// (MinGW-w64). The rules built on them are in output_file.h. Errors come back
// as the system's own words, never as a guess. Cost: a few system calls each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace roughpi {

// What a path names, links followed.
enum class PathKind {
  missing,      // nothing there (yet): `final_path` is where a file would go
  regular,      // a regular file
  folder,       // a folder
  in_place,     // anything else that is written where it is: a device, a FIFO
  unreachable,  // the system refused to say: `error` says why
};

struct PathFacts {
  PathKind kind = PathKind::unreachable;
  std::string error;  // unreachable: the system's reason, e.g. "Permission denied"
  // missing, regular: the path with its symbolic links followed, which a
  // replacement is written beside and renamed over; the link stays a link.
  std::string final_path;
  // A key equal for two paths that name one file however spelled: the
  // device and file number of an existing file, the resolved absolute path
  // of a missing one; empty if it cannot be told.
  std::string identity;
  // regular: the file is open as this process's standard output or error,
  // or is reached only through a link that the system resolves itself
  // (/dev/stdout, /proc/self/fd/N): it is added to in place, never replaced.
  bool open_stream = false;
  std::uint32_t permissions = 0;  // regular: its permission bits, kept by a replacement
};

PathFacts path_facts(const std::string& path);

// The folder part of a path ("." for a bare name); "/" stays "/".
std::string folder_of(const std::string& path);

// The last part of a path: the name of the file in its folder.
std::string name_of(const std::string& path);

// Whether this process may write the existing file or device at `path`;
// "" if so, else the system's reason. Opens nothing.
std::string write_permission_problem(const std::string& path);

// A file open for writing: a descriptor, or a Windows handle.
struct WriteHandle {
  std::intptr_t value = -1;
  bool open() const { return value != -1; }
};

// Creates a new file of a fresh name in `folder` beginning with `stem`,
// exclusively and never through a link, readable and writable as a new file
// is (the umask applies). Returns "" and sets `created` and `handle`, or the
// system's reason.
std::string create_fresh_file(const std::string& folder, std::string_view stem, std::string& created,
                              WriteHandle& handle);

// Opens an existing file, device or FIFO for writing where it is, without
// truncating it; `append` writes at its end. Returns "" or the reason.
std::string open_in_place(const std::string& path, bool append, WriteHandle& handle);

// This process's standard output or error, when `path` is one of them.
bool standard_stream_handle(const std::string& path, WriteHandle& handle);

// Hands all of `data` to the system, retrying short writes. "" or the reason.
std::string write_all(WriteHandle handle, std::string_view data);

// Makes what was written durable (fsync, FlushFileBuffers). "" or the reason.
// Devices and pipes that cannot be flushed are not an error.
std::string flush_to_disk(WriteHandle handle);

// Sets the permission bits of a file being written (POSIX; nothing elsewhere).
void set_permissions(WriteHandle handle, std::uint32_t permissions);

// Closes the handle; "" or the reason (a delayed write error shows here).
std::string close_file(WriteHandle& handle);

// Renames `from` over `to` in one step, replacing any file there; on Windows
// through to the disk (MOVEFILE_WRITE_THROUGH). "" or the reason.
std::string replace_file(const std::string& from, const std::string& to);

// Makes a rename in `folder` durable (POSIX: fsync of the folder).
void sync_folder(const std::string& folder);

// Removes a file this process created; errors are ignored.
void remove_created_file(const std::string& path);

// Renames `from` to `to` only if nothing is at `to`, in one step where the
// system allows it (POSIX: a hard link, then the old name removed; Windows:
// MoveFileEx without replacing). `existed`: refused because `to` exists.
std::string rename_if_absent(const std::string& from, const std::string& to, bool& existed);

// Whether `name` is one that create_fresh_file gives for `stem`.
bool is_fresh_name(std::string_view name, std::string_view stem);

// The names in `folder` (not "." or ".."), unsorted. "" or the reason.
std::string folder_names(const std::string& folder, std::vector<std::string>& names);

// Locks. A file is locked as a whole, shared (readers) or exclusive (one
// writer), by an advisory lock that the system releases when the handle is
// closed or its process ends in any way, a kill included, so a lock is never
// left behind: POSIX record locks (fcntl), which also report the holder and
// work over NFS; on Windows LockFileEx on one byte far past any data, so
// that reads of the data are not blocked. POSIX record locks belong to the
// process and end when any of its descriptors of the file is closed: a
// locked file is read and written only through its locked handle.
struct LockProblem {
  bool in_use = false;      // another process holds a conflicting lock
  std::int64_t holder = 0;  // in_use: its process id, 0 where the system cannot tell
  std::string error;        // otherwise: the system's reason
};

// Opens the existing regular file at `path` (read-only for a shared lock,
// read-write for an exclusive one) and locks it without waiting. true and
// the handle, or false with the reason and no handle.
bool open_locked(const std::string& path, bool exclusive, WriteHandle& handle, LockProblem& problem);

// Locks a file this process opened for writing, exclusively, without waiting.
bool lock_handle(WriteHandle handle, LockProblem& problem);

// Whether `path` (links followed) names the file open as `handle`: false
// once the file has been replaced or removed.
bool names_open_file(const std::string& path, WriteHandle handle);

// How many names (hard links) the file open as `handle` has; -1 if the
// system cannot tell.
std::int64_t link_count(WriteHandle handle);

// Seconds since the file open as `handle` was last written; -1 if the
// system cannot tell.
double seconds_since_modified(WriteHandle handle);

// Reads the file open as `handle` from its start, at most `limit` + 1 bytes
// (more than `limit` means it is larger). "" or the reason.
std::string read_open_file(WriteHandle handle, std::size_t limit, std::string& text);

}  // namespace roughpi
