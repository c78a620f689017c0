// Checkpoint files (checkpoint.h). The format is text, one record a line:
//   roughpi-checkpoint 1 count=pi number=X k=0 part=I/N tasks=T part_tasks=P plan=HEX16 *CRC
//   task=INDEX job=J count=C seconds=S walked_b=B pair_steps=P *CRC
//   session=N seconds=S *CRC
// CRC is the CRC-32 (IEEE) of the line before " *", seeded for records with
// the plan's fingerprint, in 8 hex digits. A line is taken only if its CRC
// and every field check out; a random change escapes with odds of 2^-32.
#include "checkpoint.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "options.h"
#include "output_file.h"
#include "shown_argument.h"
#include "app_platform.h"

namespace roughpi {

namespace {

// The first word of every header line; a file whose first line does not begin with it and a space
// is refused as not a checkpoint, before its CRC is checked.
constexpr const char* magic = "roughpi-checkpoint";
constexpr int format_version = 1;
// 64 MiB, checked before any parsing, so that a wrong path to a huge file is refused rather than
// read whole into memory.
constexpr std::size_t largest_file = std::size_t{64} << 20;  // far above any plan's records
// The read limit when only the header is wanted; the header must end with its newline within these
// bytes.
constexpr std::size_t largest_header = 512;                   // a header line is under 200 bytes
// How often record_task makes the file durable with flush_to_disk; a flush also forces a session
// line.
constexpr auto flush_interval = std::chrono::seconds(60);
constexpr auto session_interval = std::chrono::seconds(1);  // how much elapsed time a kill may lose

// CRC-32 over the eight bytes of `seed`, low byte first, then the text. Because the seed goes in
// first, a record sealed under one plan's fingerprint fails its CRC when read under another
// plan's.
std::uint32_t crc32(std::uint64_t seed, std::string_view text) {
  // The 256-entry table is built once, on the first call, for the reflected IEEE polynomial, whose
  // bits are processed low bit first.
  static const auto table = [] {
    std::uint32_t t[256];
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return std::to_array(t);
  }();
  std::uint32_t c = 0xffffffffu;
  const auto add = [&](unsigned char byte) { c = table[(c ^ byte) & 0xff] ^ (c >> 8); };
  for (int n = 0; n < 8; ++n) add(static_cast<unsigned char>(seed >> (8 * n)));
  for (const char ch : text) add(static_cast<unsigned char>(ch));
  return c ^ 0xffffffffu;
}

// Appends " *", the 8 lowercase hex digits of the CRC and a newline; 16 bytes hold those 11
// characters and the terminating zero.
std::string sealed(std::uint64_t seed, const std::string& content) {
  char crc[16];
  std::snprintf(crc, sizeof crc, " *%08" PRIx32 "\n", crc32(seed, content));
  return content + crc;
}

// The line's content if its CRC checks out.
bool unseal(std::uint64_t seed, std::string_view line, std::string_view& content) {
  // The line must end in exactly " *" and 8 hex digits, so anything under 10 characters is
  // refused. Only lowercase digits are accepted, matching what sealed writes.
  if (line.size() < 10 || line[line.size() - 10] != ' ' || line[line.size() - 9] != '*') return false;
  const std::string_view crc_text = line.substr(line.size() - 8);
  std::uint32_t crc = 0;
  for (const char c : crc_text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    crc = crc << 4 | static_cast<std::uint32_t>(digit);
  }
  // The content is everything before " *", so a content that itself contains " *" still seals and
  // unseals correctly.
  content = line.substr(0, line.size() - 10);
  return crc32(seed, content) == crc;
}

// The fields of a line, "key=value" separated by single spaces, in order.
bool fields_of(std::string_view content, std::initializer_list<const char*> keys,
               std::vector<std::string_view>& values) {
  values.clear();
  for (const char* key : keys) {
    const std::size_t key_length = std::strlen(key);
    // Keys must come in exactly the given order, each followed by '='. A value runs to the next
    // single space, so "session=2 seconds=1.500" with keys session and seconds gives "2" and
    // "1.500".
    if (content.substr(0, key_length) != key || content.size() <= key_length || content[key_length] != '=') {
      return false;
    }
    content.remove_prefix(key_length + 1);
    const std::size_t end = content.find(' ');
    values.push_back(content.substr(0, end));
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
  }
  // Leftover text after the last key makes the whole line fail, so a record with an extra field is
  // rejected, not partly read.
  return content.empty();
}

bool parse_wide(std::string_view text, int128& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // No leading zeros except a lone "0", and at most 38 digits. Since 10^38 - 1 is below 2^127, the
  // loop cannot overflow int128.
  if (text.empty() || text.size() > 38 || (text.size() > 1 && text.front() == '0')) return false;
  int128 v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Only non-negative values fit, so task, job, tasks and the step counts can never be read as
// negative.
bool parse_int64(std::string_view text, std::int64_t& value) {
  int128 v = 0;
  if (!parse_wide(text, v) || v < 0 || v > INT64_MAX) return false;
  value = static_cast<std::int64_t>(v);
  return true;
}

bool parse_seconds(std::string_view text, double& value) {
  if (text.empty() || text.size() > 30) return false;
  // strtod needs a zero-terminated string and a string_view has none, hence the copy. The
  // 30-character cap keeps the copy small.
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed. NaN fails both comparisons and infinity fails the upper
  // bound, so neither is ever accepted.
  return end == copy.c_str() + copy.size() && value >= 0 && value < 1e12;
}

bool parse_hex64(std::string_view text, std::uint64_t& value) {
  // Exactly 16 lowercase digits, the form the %016 PRIx64 format writes, so one fingerprint has
  // only one accepted spelling.
  if (text.size() != 16) return false;
  value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

std::string header_line(const CountRequest& c) {
  char plan[24];
  std::snprintf(plan, sizeof plan, "%016" PRIx64, c.fingerprint);
  // The header is sealed with seed 0, because the fingerprint that seeds every later record is
  // only known once this line has been parsed.
  return sealed(0, std::string(magic) + " " + std::to_string(format_version) + " count=" +
                       (c.tuples ? "tuples" : "pi") + " number=" + to_decimal(c.number) + " k=" +
                       to_decimal(c.k) + " part=" + std::to_string(c.part) + "/" + std::to_string(c.parts) +
                       " tasks=" + std::to_string(c.tasks) + " part_tasks=" + std::to_string(c.part_tasks) +
                       " plan=" + plan);
}

bool parse_header(std::string_view content, CountRequest& c) {
  std::vector<std::string_view> v;
  // The order here is the order header_line writes. The values v[0] to v[6] are count, number, k,
  // part, tasks, part_tasks and plan.
  if (!fields_of(content, {"count", "number", "k", "part", "tasks", "part_tasks", "plan"}, v)) return false;
  if (v[0] != "pi" && v[0] != "tuples") return false;
  c.tuples = v[0] == "tuples";
  const std::size_t slash = v[3].find('/');
  std::int64_t part = 0, parts = 0;
  if (slash == std::string_view::npos || !parse_int64(v[3].substr(0, slash), part) ||
      !parse_int64(v[3].substr(slash + 1), parts) || part < 1 || part > parts || parts > max_count_parts) {
    return false;
  }
  c.part = static_cast<std::int32_t>(part);
  c.parts = static_cast<std::int32_t>(parts);
  // number is bounded by cli_max_number and k must be non-negative. part_tasks above tasks is
  // refused, and tasks itself is non-negative through parse_int64.
  return parse_wide(v[1], c.number) && c.number >= 0 && c.number <= cli_max_number && parse_wide(v[2], c.k) &&
         c.k >= 0 &&
         parse_int64(v[4], c.tasks) && parse_int64(v[5], c.part_tasks) && c.part_tasks <= c.tasks &&
         parse_hex64(v[6], c.fingerprint);
}

std::string task_line(std::uint64_t seed, std::int64_t task, std::int32_t job, const CountTally& r) {
  char seconds[40];
  std::snprintf(seconds, sizeof seconds, "%.6f", r.seconds);
  return sealed(seed, "task=" + std::to_string(task) + " job=" + std::to_string(job) + " count=" +
                          to_decimal(r.count) + " seconds=" + seconds + " walked_b=" + std::to_string(r.walked_b) +
                          " pair_steps=" + std::to_string(r.pair_steps));
}

std::string session_line(std::uint64_t seed, std::int64_t session, double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return sealed(seed, "session=" + std::to_string(session) + " seconds=" + text);
}

}  // namespace


namespace {

std::string shown_path(const std::string& path) { return shown_argument(path); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace


namespace {

// The records of a checkpoint's text; `name` is "checkpoint 'PATH'". With
// `header_only`, the header alone (the records are not looked at).
CheckpointRead parse_checkpoint(const std::string& name, std::string_view text, bool header_only,
                                CheckpointContents& contents, std::string& problem) {
  if (text.size() > largest_file) {
    problem = name + " is too large to be a roughpi checkpoint";
    return CheckpointRead::refused;
  }
  // A line ends at LF; a CR before it (a file that passed through Windows)
  // is part of the line end, not of the record.
  const auto line_at = [&](std::size_t at, std::size_t end) {
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  // A file of one line with no newline fails below as a damaged header, not as a missing one.
  const std::size_t header_end = text.find('\n');
  const std::string_view header = line_at(0, header_end == std::string_view::npos ? text.size() : header_end);
  std::string_view content;
  const std::string prefix = std::string(magic) + " ";
  // The magic word is tested before the CRC, so a file of another kind gets "not a roughpi
  // checkpoint" rather than "damaged header".
  if (header.substr(0, prefix.size()) != prefix) {
    problem = name + " is not a roughpi checkpoint" + (text.empty() ? " (it is empty)" : "");
    return CheckpointRead::refused;
  }
  if (header_end == std::string_view::npos || !unseal(0, header, content)) {
    problem = name + " has a damaged header";
    return CheckpointRead::refused;
  }
  content.remove_prefix(prefix.size());
  const std::string version = std::to_string(format_version) + " ";
  // The version is compared only after the CRC passed, so the named other format is a real one and
  // not damage.
  if (content.substr(0, version.size()) != version) {
    problem = name + " is of another format (" + std::string(content.substr(0, content.find(' '))) +
              "), which this roughpi does not read";
    return CheckpointRead::refused;
  }
  content.remove_prefix(version.size());
  if (!parse_header(content, contents.count)) {
    problem = name + " has a damaged header";
    return CheckpointRead::refused;
  }
  // With header_only the text may be cut at largest_header bytes, so the records are not looked
  // at.
  if (header_only) return CheckpointRead::read;
  const std::uint64_t seed = contents.count.fingerprint;
  std::set<std::int64_t> seen;
  // Each session's longest time, by its number; nothing is sized by a
  // number read from the file, and the sessions are numbered from 1 again
  // in order when the file is rewritten.
  std::map<std::int64_t, double> sessions;
  std::vector<std::string_view> v;
  std::int64_t line_number = 1;
  for (std::size_t at = header_end + 1; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ++line_number;
    // A last line without its newline is neither counted in records nor reported as damaged.
    if (end == std::string_view::npos) break;  // torn: the last line, cut short by a kill
    const std::string_view line = line_at(at, end);
    at = end + 1;
    if (line.empty()) continue;  // a blank line holds nothing to lose
    ++contents.records;
    bool good = unseal(seed, line, content);
    if (good && fields_of(content, {"task", "job", "count", "seconds", "walked_b", "pair_steps"}, v)) {
      std::int64_t task = 0, job = 0;
      CountTally r;
      // A task index must lie in [0, tasks), and a job must fit in 32 bits.
      good = parse_int64(v[0], task) && task < contents.count.tasks && parse_int64(v[1], job) &&
             job <= INT32_MAX && parse_wide(v[2], r.count) && parse_seconds(v[3], r.seconds) &&
             parse_int64(v[4], r.walked_b) && parse_int64(v[5], r.pair_steps);
      // Of several good records for one task, only the first is kept. Later ones are dropped
      // silently, not marked damaged.
      if (good && seen.insert(task).second) {
        contents.task_index.push_back(task);
        contents.task_job.push_back(static_cast<std::int32_t>(job));
        contents.task_result.push_back(r);
      }
    } else if (good && fields_of(content, {"session", "seconds"}, v)) {
      std::int64_t session = 0;
      double seconds = 0;
      good = parse_int64(v[0], session) && session >= 1 && parse_seconds(v[1], seconds);
      if (good) {
        // A session writes several lines with growing seconds, so its time is the largest it
        // reported. For example, session 1 at 2.0 then 5.5, and session 3 at 1.0, give
        // session_seconds {5.5, 1.0}.
        double& longest = sessions[session];
        longest = std::max(longest, seconds);
      }
    } else {
      good = false;
    }
    if (!good) contents.damaged_lines.push_back(line_number);
  }
  // std::map iterates by ascending number, so session_seconds keeps the sessions' order, with gaps
  // in numbering closed.
  for (const auto& [number, seconds] : sessions) contents.session_seconds.push_back(seconds);
  return CheckpointRead::read;
}

// Why an existing path cannot hold a checkpoint (a folder, a device, a path
// the system will not say about); false if it is a regular file.
bool not_a_file(const std::string& name, const PathFacts& facts, std::string& problem) {
  if (facts.kind == PathKind::regular) return false;
  problem = facts.kind == PathKind::folder        ? name + " is a folder"
            : facts.kind == PathKind::unreachable ? name + ": " + facts.error
                                                  : name + " is not a regular file";
  return true;
}

}  // namespace

// Reads without taking a lock. A missing path returns missing and leaves `problem` untouched.
CheckpointRead read_checkpoint(const std::string& path, CheckpointContents& contents, std::string& problem) {
  contents = CheckpointContents();
  const PathFacts facts = path_facts(path);
  if (facts.kind == PathKind::missing) return CheckpointRead::missing;
  const std::string name = "checkpoint " + shown_path(path);
  if (not_a_file(name, facts, problem)) return CheckpointRead::refused;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reading to the end sets failbit and eofbit together, and that is accepted. A file that could
  // not be opened has failbit without eofbit, so it is refused here.
  if (!in && !in.eof()) {
    problem = name + " cannot be read";
    return CheckpointRead::refused;
  }
  return parse_checkpoint(name, text, false, contents, problem);
}

std::string checkpoint_in_use(const std::string& path, const LockProblem& lock) {
  // A holder above 0 is named as a process number; otherwise the message names no process.
  return "checkpoint " + shown_path(path) + " is in use by " +
         (lock.holder > 0 ? "process " + std::to_string(lock.holder) : std::string("another process"));
}

CheckpointRead open_checkpoint(const std::string& path, bool exclusive, WriteHandle& held,
                               CheckpointContents& contents, std::string& problem, bool header_only) {
  contents = CheckpointContents();
  held = WriteHandle();
  const std::string name = "checkpoint " + shown_path(path);
  // The file may be replaced between its opening and its lock (a writer
  // starting a session): then the lock is on the old file, and it is taken
  // again on the file now there.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const PathFacts facts = path_facts(path);
    if (facts.kind == PathKind::missing) return CheckpointRead::missing;
    if (not_a_file(name, facts, problem)) return CheckpointRead::refused;
    LockProblem lock;
    if (!open_locked(path, exclusive, held, lock)) {
      if (lock.in_use) {
        problem = checkpoint_in_use(path, lock);
        return CheckpointRead::refused;
      }
      // A lock that failed because the file vanished sends the loop to look again. It then returns
      // missing if the file is still gone.
      if (path_facts(path).kind == PathKind::missing) continue;  // removed meanwhile
      problem = name + (exclusive ? " cannot be written: " : " cannot be read: ") + lock.error;
      return CheckpointRead::refused;
    }
    // The path now names a different file than the one locked, so the lock is let go and taken on
    // the new file.
    if (!names_open_file(path, held)) {
      close_file(held);
      continue;
    }
    std::string text;
    const std::string why = read_open_file(held, header_only ? largest_header : largest_file, text);
    if (!why.empty()) {
      close_file(held);
      problem = name + " cannot be read: " + why;
      return CheckpointRead::refused;
    }
    const CheckpointRead read = parse_checkpoint(name, text, header_only, contents, problem);
    // Only a successful read leaves `held` open and locked for the caller. Every other return
    // leaves it closed.
    if (read != CheckpointRead::read) close_file(held);
    return read;
  }
  problem = name + " is being replaced again and again by another process";
  return CheckpointRead::refused;
}

std::string checkpoint_mismatch(const std::string& path, const CountRequest& found,
                                const CountRequest& wanted) {
  const std::string name = "checkpoint " + shown_path(path);
  // What is counted is compared first, then the part, and only then the plan's fields. So the
  // first difference found decides which kind of message is given.
  if (found.tuples != wanted.tuples || found.number != wanted.number || found.k != wanted.k) {
    std::string found_name = count_name(found, false), wanted_name = count_name(wanted, false);
    // A header may name k for a count of pi, where the names agree.
    if (found_name == wanted_name) {
      found_name += " with k=" + to_decimal(found.k);
      wanted_name = "k=" + to_decimal(wanted.k);
    }
    return name + " is for " + found_name + ", not " + wanted_name;
  }
  if (found.part != wanted.part || found.parts != wanted.parts) {
    const auto part = [](const CountRequest& c) {
      return c.parts == 1 ? std::string("the whole count")
                          : "part " + std::to_string(c.part) + "/" + std::to_string(c.parts);
    };
    return name + " holds " + part(found) + " of " + count_name(found, false) + ", not " + part(wanted);
  }
  // Every differing plan field is listed, joined by ", ". An empty result means the checkpoint
  // fits this count.
  std::string differences;
  const auto differ = [&](const std::string& text) { differences += (differences.empty() ? "" : ", ") + text; };
  if (found.fingerprint != wanted.fingerprint) {
    char text[80];
    std::snprintf(text, sizeof text, "plan %016" PRIx64 ", here %016" PRIx64, found.fingerprint, wanted.fingerprint);
    differ(text);
  }
  if (found.tasks != wanted.tasks) {
    differ("tasks=" + std::to_string(found.tasks) + ", here " + std::to_string(wanted.tasks));
  }
  if (found.part_tasks != wanted.part_tasks) {
    differ("part_tasks=" + std::to_string(found.part_tasks) + ", here " + std::to_string(wanted.part_tasks));
  }
  if (!differences.empty()) {
    return name + " was planned differently (" + differences +
           "): made by another version of roughpi or on a machine whose arithmetic differs";
  }
  return "";
}

// The sum of the longest time of each earlier session; 6.5 for session_seconds {5.5, 1.0}.
double recorded_seconds(const CheckpointContents& contents) {
  double total = 0;
  for (const double s : contents.session_seconds) total += s;
  return total;
}

// Rewrites the whole file: header, kept sessions renumbered from 1, kept tasks, then this
// session's first line. Damaged lines and duplicate tasks, absent from `kept`, are dropped. Every
// record is sealed with the count's fingerprint.
std::string start_checkpoint(CheckpointWriter& writer, const std::string& path, const CountRequest& count,
                             const CheckpointContents& kept, std::chrono::steady_clock::time_point session_start,
                             WriteHandle& held, bool& appeared) {
  writer.path = path;
  writer.fingerprint = count.fingerprint;
  writer.failure.clear();
  std::string text = header_line(count);
  for (std::size_t s = 0; s < kept.session_seconds.size(); ++s) {
    text += session_line(count.fingerprint, static_cast<std::int64_t>(s + 1), kept.session_seconds[s]);
  }
  for (std::size_t n = 0; n < kept.task_index.size(); ++n) {
    text += task_line(count.fingerprint, kept.task_index[n], kept.task_job[n], kept.task_result[n]);
  }
  // With two kept sessions this one is numbered 3.
  writer.session = static_cast<std::int64_t>(kept.session_seconds.size()) + 1;
  writer.session_start = session_start;
  // The session is on record from its start (its planning), so that one
  // killed before its first task still counts its time.
  text += session_line(count.fingerprint, writer.session, seconds_since(session_start));
  writer.last_flush = writer.last_session_line = std::chrono::steady_clock::now();
  const std::string why = start_locked_file(path, "the checkpoint", text, held, writer.handle, appeared);
  // The handle is registered for a flush on interrupt only when start_locked_file succeeded and
  // did not report `appeared`.
  if (why.empty() && !appeared) flush_file_on_interrupt(writer.handle.value);
  return why;
}

bool record_task(CheckpointWriter& writer, std::int64_t task, std::int32_t job, const CountTally& result) {
  // Worker threads may call this concurrently; the mutex orders both their appends and the
  // interval bookkeeping.
  std::lock_guard<std::mutex> lock(writer.mutex);
  // After the first failure nothing more is written. Every later call returns false at once and
  // the failure message is kept.
  if (!writer.failure.empty()) return false;
  std::string text = task_line(writer.fingerprint, task, job, result);
  const auto now = std::chrono::steady_clock::now();
  const bool flush = now - writer.last_flush >= flush_interval;
  // A session line goes with a task at most once a second, and always with a flush. For example,
  // 0.4 s since the last session line and 30 s since the last flush add only the task line.
  if (flush || now - writer.last_session_line >= session_interval) {
    text += session_line(writer.fingerprint, writer.session, seconds_since(writer.session_start));
    writer.last_session_line = now;
  }
  writer.failure = append_to_file(writer.path, "the checkpoint", writer.handle, text);
  if (writer.failure.empty() && flush) {
    const std::string why = flush_to_disk(writer.handle);
    if (!why.empty()) writer.failure = "cannot write the checkpoint " + shown_path(writer.path) + ": " + why;
    writer.last_flush = now;
  }
  return writer.failure.empty();
}

std::string finish_checkpoint(CheckpointWriter& writer) {
  std::lock_guard<std::mutex> lock(writer.mutex);
  // The closing session line is written only if nothing has failed. The flush and the close below
  // run in every case, and only the first failure is reported.
  if (writer.failure.empty()) {
    writer.failure = append_to_file(writer.path, "the checkpoint", writer.handle,
                                    session_line(writer.fingerprint, writer.session, seconds_since(writer.session_start)));
  }
  std::string why = flush_to_disk(writer.handle);
  if (writer.failure.empty() && !why.empty()) {
    writer.failure = "cannot write the checkpoint " + shown_path(writer.path) + ": " + why;
  }
  // The interrupt handler forgets the handle before it is closed, so a signal never flushes a
  // handle that is no longer open.
  flush_file_on_interrupt(-1);
  why = close_file(writer.handle);
  if (writer.failure.empty() && !why.empty()) {
    writer.failure = "cannot write the checkpoint " + shown_path(writer.path) + ": " + why;
  }
  return writer.failure;
}

}  // namespace roughpi
