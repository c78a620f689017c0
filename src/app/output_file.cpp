// Writing a file by the rules of output_file.h, on the file-system questions
// of file_system.h. The path is looked at again when the file is written, so
// a change during a long count (a folder made, a file turned into a link) is
// met by the rules as they apply then.
#include "output_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "shown_argument.h"
#include "file_system.h"

namespace roughpi {

namespace {

std::string cannot_write(std::string_view what, const std::string& path, const std::string& why) {
  return "cannot write " + std::string(what) + " " + shown_argument(path) + ": " + why;
}

// The fresh file beside `target`: hidden, named after it, so that one left
// by a killed process says whose it was. The stem names its target exactly:
// a long name is cut for room within a name's 255 bytes and a hash of the
// whole name added, so that two names that share their first bytes never
// share a stem (a clean-up of one file's leftovers never meets another's).
std::string fresh_stem(const std::string& target) {
  std::string name = name_of(target);
  if (name.size() <= 64) return "." + name + ".";
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  char text[24];
  std::snprintf(text, sizeof text, "~%016llx.", static_cast<unsigned long long>(hash));
  name.resize(40);
  return "." + name + text;
}

constexpr const char* checkpoint_magic = "roughpi-checkpoint ";
constexpr double stale_empty_seconds = 600;

// Why the regular file `facts` describes must not be replaced by a record:
// it is a roughpi checkpoint (its first bytes say so), whose work a record
// would throw away, or another process holds it locked (a count writing
// it). "" if it may be replaced, or if it cannot be read to tell.
std::string protected_file_problem(const PathFacts& facts) {
  if (facts.kind != PathKind::regular || facts.open_stream) return "";
  WriteHandle probe;
  LockProblem lock;
  if (!open_locked(facts.final_path, false, probe, lock)) {
    if (!lock.in_use) return "";
    return "it is in use by " +
           (lock.holder > 0 ? "process " + std::to_string(lock.holder) : std::string("another process"));
  }
  std::string head;
  const bool checkpoint = read_open_file(probe, 32, head).empty() && head.rfind(checkpoint_magic, 0) == 0;
  close_file(probe);
  return checkpoint ? "it is a roughpi checkpoint" : "";
}

// Why no file can be made in the folder of `target`; "" if one can.
std::string folder_problem(const std::string& target) {
  const std::string folder = folder_of(target);
  const PathFacts facts = path_facts(folder);
  if (facts.kind == PathKind::missing) return "the folder " + shown_argument(folder) + " does not exist";
  if (facts.kind == PathKind::unreachable) return "the folder " + shown_argument(folder) + ": " + facts.error;
  if (facts.kind != PathKind::folder) return shown_argument(folder) + " is not a folder";
  std::string created;
  WriteHandle handle;
  const std::string why = create_fresh_file(folder, fresh_stem(target), created, handle);
  if (!why.empty()) return "cannot create a file in the folder " + shown_argument(folder) + ": " + why;
  close_file(handle);
  remove_created_file(created);
  return "";
}

// Why `facts` cannot be written at all; "" if it may be.
std::string kind_problem(const PathFacts& facts) {
  if (facts.kind == PathKind::folder) return "it is a folder";
  if (facts.kind == PathKind::unreachable) return facts.error;
  return "";
}

std::string write_in_place(const std::string& path, bool append, std::string_view what, std::string_view text) {
  WriteHandle handle;
  if (standard_stream_handle(path, handle)) {
    std::fflush(nullptr);  // what the program printed comes first
    const std::string why = write_all(handle, text);
    return why.empty() ? "" : cannot_write(what, path, why);
  }
  std::string why = open_in_place(path, append, handle);
  if (why.empty()) why = write_all(handle, text);
  const std::string closed = close_file(handle);
  if (why.empty()) why = closed;
  return why.empty() ? "" : cannot_write(what, path, why);
}

// The fresh file beside the one `facts` describes, which will take its
// place. "" or the line that says why none can be made.
std::string create_beside(const PathFacts& facts, const std::string& path, std::string_view what,
                          std::string& created, WriteHandle& handle) {
  const std::string folder = folder_of(facts.final_path);
  const std::string why = create_fresh_file(folder, fresh_stem(facts.final_path), created, handle);
  if (why.empty()) return "";
  return cannot_write(what, path, "cannot create a file in the folder " + shown_argument(folder) + ": " + why);
}

std::string replace_whole(const PathFacts& facts, const std::string& path, std::string_view what,
                          std::string_view text) {
  const std::string folder = folder_of(facts.final_path);
  std::string created;
  WriteHandle handle;
  std::string why = create_beside(facts, path, what, created, handle);
  if (!why.empty()) return why;
  if (facts.kind == PathKind::regular) set_permissions(handle, facts.permissions);
  why = write_all(handle, text);
  if (why.empty()) why = flush_to_disk(handle);
  const std::string closed = close_file(handle);
  if (why.empty()) why = closed;
  if (why.empty()) why = replace_file(created, facts.final_path);
  if (!why.empty()) {
    remove_created_file(created);
    return cannot_write(what, path, why);
  }
  sync_folder(folder);
  return "";
}

}  // namespace

std::string check_output_file(const std::string& path, std::string_view what, FileRole role) {
  const PathFacts facts = path_facts(path);
  std::string why = kind_problem(facts);
  if (why.empty() && role == FileRole::record) why = protected_file_problem(facts);
  if (why.empty() && facts.kind != PathKind::missing) {
    why = write_permission_problem(facts.kind == PathKind::regular && !facts.open_stream ? facts.final_path : path);
  }
  if (why.empty() && (facts.kind == PathKind::missing || (facts.kind == PathKind::regular && !facts.open_stream))) {
    why = folder_problem(facts.final_path);
  }
  return why.empty() ? "" : cannot_write(what, path, why);
}

bool same_output_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const PathFacts fa = path_facts(a), fb = path_facts(b);
  return !fa.identity.empty() && fa.identity == fb.identity;
}

std::string write_output_file(const std::string& path, std::string_view what, std::string_view text) {
  const PathFacts facts = path_facts(path);
  std::string why = kind_problem(facts);
  if (why.empty()) why = protected_file_problem(facts);  // a checkpoint may have appeared since the check
  if (!why.empty()) return cannot_write(what, path, why);
  if (facts.kind == PathKind::in_place) return write_in_place(path, false, what, text);
  if (facts.open_stream) return write_in_place(path, true, what, text);
  return replace_whole(facts, path, what, text);
}

std::string start_locked_file(const std::string& path, std::string_view what, std::string_view text,
                              WriteHandle& held, WriteHandle& handle, bool& appeared) {
  appeared = false;
  const PathFacts facts = path_facts(path);
  if (facts.kind != PathKind::regular && facts.kind != PathKind::missing) {
    const std::string why = kind_problem(facts);
    return cannot_write(what, path, why.empty() ? "it is not a regular file" : why);
  }
  if (facts.open_stream) return cannot_write(what, path, "it is open as the standard output or error");
  const std::string folder = folder_of(facts.final_path);
  std::string created;
  WriteHandle fresh;
  std::string why = create_beside(facts, path, what, created, fresh);
  if (!why.empty()) return why;
  LockProblem lock;
  if (!lock_handle(fresh, lock)) why = lock.in_use ? "it is locked by another process" : lock.error;
  if (why.empty() && facts.kind == PathKind::regular) set_permissions(fresh, facts.permissions);
  if (why.empty()) why = write_all(fresh, text);
  if (why.empty()) why = flush_to_disk(fresh);
  if (why.empty() && held.open()) {
    why = replace_file(created, facts.final_path);
    // Windows may not replace a file that is open, even by this process:
    // the old file's lock goes first then (the new one is locked already).
    if (!why.empty()) {
      close_file(held);
      why = replace_file(created, facts.final_path);
    }
  } else if (why.empty()) {
    why = rename_if_absent(created, facts.final_path, appeared);
    if (appeared) why.clear();
  }
  if (!why.empty() || appeared) {
    close_file(fresh);
    remove_created_file(created);
    return appeared ? "" : cannot_write(what, path, why);
  }
  sync_folder(folder);
  close_file(held);
  handle = fresh;
  return "";
}

void remove_stale_fresh_files(const std::string& path) {
  const PathFacts facts = path_facts(path);
  if (facts.kind != PathKind::regular) return;
  const std::string folder = folder_of(facts.final_path);
  const std::string stem = fresh_stem(facts.final_path);
  std::vector<std::string> names;
  if (!folder_names(folder, names).empty()) return;
  for (const std::string& name : names) {
    if (!is_fresh_name(name, stem)) continue;
    // A fresh file being written is locked by its writer; one left by a
    // killed process is not. Record files are never locked, but their
    // names differ unless both names share their first 64 bytes: only a
    // file that is itself a checkpoint's replacement is removed.
    const std::string fresh_path = folder == "." ? name : folder + "/" + name;
    // A writer creates its fresh file and then locks it: one found empty
    // and unlocked may be a moment old, and is left until it is stale.
    WriteHandle probe;
    LockProblem lock;
    if (!open_locked(fresh_path, true, probe, lock)) continue;
    std::string head;
    const bool checkpoint = read_open_file(probe, 32, head).empty() && head.rfind(checkpoint_magic, 0) == 0;
    const bool stale_empty = head.empty() && seconds_since_modified(probe) > stale_empty_seconds;
    close_file(probe);
    if (checkpoint || stale_empty) remove_created_file(fresh_path);
  }
}

std::string append_to_file(const std::string& path, std::string_view what, WriteHandle handle,
                           std::string_view text) {
  const std::string why = write_all(handle, text);
  return why.empty() ? "" : cannot_write(what, path, why);
}

}  // namespace roughpi
