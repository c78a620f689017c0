// Checkpoints of long counts: a text file that names its count (what is
// counted, which part of how many, and a fingerprint of the task list) and
// holds one line per finished task with its exact count, plus the elapsed
// time of each session. Every line carries a CRC-32 seeded with the plan's
// fingerprint, so a line damaged by accident, or one copied from another
// count's file, is never taken for a result: a torn last line (a process
// killed while writing) is dropped silently, a damaged line elsewhere is
// dropped with a warning and its task counted again. The CRC guards against
// accidents, not against intent: anyone can seal an edited line again, which
// is why a combine can recount a sample of each part (long_count.h).
// The header is checked before any counting; a file of another count is
// refused and left untouched. Lines end in LF (a CR before it is read as
// part of the line end); blank lines are skipped.
// One process at a time works on a checkpoint: it holds a lock on the file
// (file_system.h) from before its first read to its end, and a second
// process is refused, naming the holder; the system releases the lock when
// the holder ends in any way.
// Lines are appended as tasks finish and handed to the system at once (with
// the session's elapsed time at most once a second); the file is made
// durable at most once a minute, at SIGINT and SIGTERM, and at the end. Each
// session starts by rewriting the file whole (as every file roughpi writes:
// output_file.h) with its good lines only.
// Cost: one short line and one write per task (thousands per count), a
// rewrite of at most a few hundred KB per session.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "file_system.h"
#include "support/int128.h"
#include "count_request.h"
#include "run/counting_team.h"

namespace roughpi {

// What a checkpoint file holds.
struct CheckpointContents {
  CountRequest count;
  std::vector<std::int64_t> task_index;  // the finished tasks, in file order, each once
  std::vector<std::int32_t> task_job;
  std::vector<CountTally> task_result;
  std::vector<double> session_seconds;  // each session's longest recorded time, in session order
  std::vector<std::int64_t> damaged_lines;  // line numbers dropped (not the torn last)
  std::int64_t records = 0;  // lines after the header, blank lines and the torn last not counted
};

enum class CheckpointRead { missing, read, refused };

// Reads the checkpoint at `path`. missing: there is none; refused: `problem`
// says why in one line (not a checkpoint, a damaged header, unreadable).
CheckpointRead read_checkpoint(const std::string& path, CheckpointContents& contents, std::string& problem);

// Locks (shared, or exclusive for a writer) and reads the checkpoint at
// `path`: missing (nothing held), read (locked: `held` is its handle, to be
// passed to start_checkpoint or closed), or refused with one line in
// `problem` (among the reasons: "checkpoint 'F' is in use by process N").
// With `header_only`, only the header is read and checked (contents.count).
CheckpointRead open_checkpoint(const std::string& path, bool exclusive, WriteHandle& held,
                               CheckpointContents& contents, std::string& problem, bool header_only = false);

// "checkpoint 'F' is in use by process N" (or "by another process" where
// the system does not say which).
std::string checkpoint_in_use(const std::string& path, const LockProblem& lock);

// Why a checkpoint of `found` cannot serve the count `wanted`; "" if it can.
// One line naming the file and the difference.
std::string checkpoint_mismatch(const std::string& path, const CountRequest& found,
                                const CountRequest& wanted);

// The elapsed seconds of all sessions recorded.
double recorded_seconds(const CheckpointContents& contents);

// A checkpoint being written by a session. The counting threads call
// record_task; it serializes them.
struct CheckpointWriter {
  std::string path;
  std::uint64_t fingerprint = 0;
  WriteHandle handle;
  std::mutex mutex;
  std::int64_t session = 0;  // this session's number (from 1)
  std::chrono::steady_clock::time_point session_start;
  std::chrono::steady_clock::time_point last_flush;
  std::chrono::steady_clock::time_point last_session_line;
  std::string failure;  // the first failed write, as one line; then nothing more is written
};

// Starts a session that began at `session_start` (its planning included):
// rewrites the file whole with the header of `count`, the finished tasks and
// sessions of `kept` and this session's first time, and opens it for
// appending, locked. `held`: the locked file that open_checkpoint read (it
// is released once the new file is in its place), or no handle if there was
// none; then if a file has appeared at `path` meanwhile, nothing is written,
// `appeared` is set and the session is not started. "" or one line.
std::string start_checkpoint(CheckpointWriter& writer, const std::string& path, const CountRequest& count,
                             const CheckpointContents& kept, std::chrono::steady_clock::time_point session_start,
                             WriteHandle& held, bool& appeared);

// Appends one finished task; false after a failed write (writer.failure).
bool record_task(CheckpointWriter& writer, std::int64_t task, std::int32_t job, const CountTally& result);

// Ends the session: its time recorded, the file made durable and closed.
// "" or one line (the first failure of the session).
std::string finish_checkpoint(CheckpointWriter& writer);

}  // namespace roughpi
