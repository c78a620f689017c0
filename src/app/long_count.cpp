// Long counts (long_count.h): the count's jobs and plan, its checkpoint
// locked, read and checked against them, the tasks it lacks counted on the
// team with each one recorded as it finishes, and the result printed as a
// count without a checkpoint prints it. Combining reads the parts'
// checkpoints, checks that they are the N finished parts of one count, each
// task once, and sums them; a recount runs a sample of the tasks again.
// The result of records read back is checked as far as it can be: the Linnik
// sum of a prime count must be an integer, or the records are not a count's.
#include "long_count.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checkpoint.h"
#include "output_file.h"
#include "shown_argument.h"
#include "status_display.h"
#include "primes/prime_count_jobs.h"
#include "fatal_error.h"
#include "file_system.h"
#include "device/device.h"
#include "run/counting_team.h"
#include "run/plan.h"

namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace



namespace {

// What the count prints: pi(x), or the "k D_k(y)" lines up to the first 0.
// false if the counts cannot be those of pi(x) (records damaged or forged
// so that the Linnik sum is not an integer).
bool result_text(const CountRequest& c, const std::vector<TupleJob>& jobs, const std::vector<int128>& counts,
                 std::string& text) {
  text.clear();
  if (!c.tuples) {
    int128 pi = 0;
    if (!prime_count_of_jobs_read(c.number, jobs, counts, pi)) return false;
    text = to_decimal(pi) + "\n";
    return true;
  }
  if (c.k != 0) {
    text = to_decimal(c.k) + " " + to_decimal(jobs.empty() ? 0 : counts[0]) + "\n";
    return true;
  }
  for (std::size_t j = 0; j < jobs.size(); ++j) text += std::to_string(jobs[j].k) + " " + to_decimal(counts[j]) + "\n";
  text += std::to_string(jobs.size() + 1) + " 0\n";
  return true;
}

bool print_result(std::FILE* out, std::FILE* err, const std::string& text) {
  std::fputs(text.c_str(), out);
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  std::fprintf(err, "%s: cannot write the output\n", program_name());
  return false;
}

int refuse(std::FILE* err, const std::string& line) {
  std::fprintf(err, "%s: %s\n", program_name(), line.c_str());
  std::fflush(err);
  return exit_bad_input;
}

std::string line_list(const std::vector<std::int64_t>& lines) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(lines.size(), 5);
  for (std::size_t n = 0; n < shown; ++n) text += (n == 0 ? "" : ", ") + std::to_string(lines[n]);
  if (lines.size() > shown) text += " and " + std::to_string(lines.size() - shown) + " more";
  return text;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Recorder {
  CheckpointWriter* writer;
  const WorkPlan* plan;
};

bool record(void* context, std::size_t task, const CountTally& result) {
  const Recorder& r = *static_cast<const Recorder*>(context);
  return record_task(*r.writer, static_cast<std::int64_t>(task), r.plan->tasks[task].job, result);
}

// The handle of a locked checkpoint, closed (and the lock released) on every
// way out.
struct HeldFile {
  WriteHandle handle;
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { close_file(handle); }
};

// More damaged records than this share (and more than a couple) say that the
// file was changed as a whole (its line ends, its encoding), not torn or hit
// by a stray write: rewriting it without them would throw away good work.
bool mostly_damaged(std::size_t damaged, std::int64_t records) {
  return damaged > 2 && static_cast<std::int64_t>(damaged) * 10 > records;
}

// What a checkpoint's records are to the count being made: each record of
// this part that fits the plan is kept (and its task counted before); a
// record of another part (a line copied from another part's file: the parts
// share the plan's seed) is dropped and not counted here; one whose job does
// not fit the plan is damage that the CRC did not catch, and its task is
// counted again.
struct Classified {
  CheckpointContents kept;
  TaskLedger ledger;
  std::size_t damaged = 0;
  std::size_t other_parts = 0;
  std::int64_t done = 0;
};

Classified classify_records(const CheckpointContents& found, const CountRequest& count, const WorkPlan& plan,
                            const std::vector<std::int32_t>& part_of) {
  Classified c;
  c.kept.session_seconds = found.session_seconds;
  c.damaged = found.damaged_lines.size();
  c.ledger.state.assign(plan.tasks.size(), TaskState::to_count);
  c.ledger.results.assign(plan.tasks.size(), CountTally{});
  for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
    if (part_of[t] != count.part - 1) c.ledger.state[t] = TaskState::elsewhere;
  }
  for (std::size_t n = 0; n < found.task_index.size(); ++n) {
    const auto t = static_cast<std::size_t>(found.task_index[n]);
    if (c.ledger.state[t] == TaskState::elsewhere) {
      ++c.other_parts;
      continue;
    }
    if (found.task_job[n] != plan.tasks[t].job) {
      ++c.damaged;
      continue;
    }
    c.ledger.state[t] = TaskState::counted_before;
    c.ledger.results[t] = found.task_result[n];
    c.kept.task_index.push_back(found.task_index[n]);
    c.kept.task_job.push_back(found.task_job[n]);
    c.kept.task_result.push_back(found.task_result[n]);
    ++c.done;
  }
  return c;
}

bool finished(const Classified& c, const CountRequest& count) {
  return c.done == count.part_tasks && c.damaged == 0 && c.other_parts == 0;
}

}  // namespace

int run_checkpointed_count(const CliRequest& request, CountingTeam& team, const CountObserver* observer,
                           std::FILE* out, std::FILE* err) {
  const Clock::time_point start = Clock::now();
  const std::string& path = request.checkpoint_file;
  CountRequest count;
  count.tuples = request.tuples;
  count.number = request.tuples ? request.tuples_y : request.numbers.front();
  count.k = request.tuples && request.single_k ? request.k : 0;
  count.part = static_cast<std::int32_t>(request.part);
  count.parts = static_cast<std::int32_t>(request.parts);
  const std::vector<TupleJob> jobs = count_jobs(count);
  const WorkPlan plan = plan_work(jobs, PlanShape(), std::max<std::int32_t>(1, team.thread_count()));
  if (request.status) print_plan_line(err, static_cast<std::int64_t>(plan.tasks.size()), std::chrono::duration<double>(Clock::now() - start).count());
  const std::vector<std::int32_t> part_of = split_plan(plan, count.parts);
  count.tasks = static_cast<std::int64_t>(plan.tasks.size());
  for (const std::int32_t p : part_of) count.part_tasks += p == count.part - 1 ? 1 : 0;
  count.fingerprint = plan_fingerprint(jobs, plan);

  // The lock is taken before the file is read, and kept to the end: shared
  // first, so that a finished checkpoint gives its result to any number of
  // readers at once, and from a file or folder they cannot write; exclusive
  // (the file read again under it) for a count that goes on.
  HeldFile held;
  CheckpointContents found;
  std::string problem;
  CheckpointRead read = CheckpointRead::missing;
  Classified classified;
  for (const bool exclusive : {false, true}) {
    close_file(held.handle);
    read = open_checkpoint(path, exclusive, held.handle, found, problem);
    if (read == CheckpointRead::refused) return refuse(err, problem);
    if (read == CheckpointRead::read) {
      problem = checkpoint_mismatch(path, found.count, count);
      if (!problem.empty()) return refuse(err, problem);
    }
    classified = classify_records(found, count, plan, part_of);
    if (read == CheckpointRead::read && finished(classified, count)) break;
    if (read == CheckpointRead::read && exclusive) {
      // A second name (a hard link) would let a second run work on the file
      // once a session has replaced it under the first name: both names
      // would meet no lock, and the two would part.
      const std::int64_t links = link_count(held.handle);
      if (links > 1) {
        return refuse(err, "checkpoint " + shown_argument(path) + " has " + std::to_string(links) +
                               " names (hard links): a count is kept in a file of one name, so that one run at a "
                               "time works on it");
      }
    }
  }
  CheckpointContents& kept = classified.kept;
  TaskLedger& ledger = classified.ledger;
  const std::size_t damaged = classified.damaged, other_parts = classified.other_parts;
  const std::int64_t done = classified.done;
  const std::string shown = shown_argument(path);
  const std::string lines = found.damaged_lines.empty() ? ""
                            : (found.damaged_lines.size() == 1 ? " (line " : " (lines ") +
                                  line_list(found.damaged_lines) + ")";
  if (mostly_damaged(damaged, found.records)) {
    return refuse(err, "checkpoint " + shown + " has " + std::to_string(damaged) + " damaged records of " +
                           std::to_string(found.records) + lines + ": refused and left as it is");
  }
  const double before = recorded_seconds(found);
  if (request.status) {
    std::fprintf(err, "status: checkpoint %s tasks=%lld done=%lld sessions=%zu seconds=%.3f\n", shown.c_str(),
                 static_cast<long long>(count.part_tasks), static_cast<long long>(done),
                 found.session_seconds.size(), before);
    std::fflush(err);
  }
  const std::string forged = "checkpoint " + shown + " is damaged or forged: the counts of its records do not make " +
                             count_name(count, false) + " an integer";

  if (read == CheckpointRead::read && finished(classified, count)) {
    // Finished before: the result from the records, the file untouched.
    std::vector<int128> counts(jobs.size(), 0);
    for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
      if (ledger.state[t] == TaskState::counted_before) counts[plan.tasks[t].job] += ledger.results[t].count;
    }
    std::string text;
    if (count.parts == 1 && !result_text(count, jobs, counts, text)) return refuse(err, forged);
    remove_stale_fresh_files(path);
    if (count.parts > 1) {
      std::fprintf(err, "%s: %s is finished in the checkpoint %s\n", program_name(), count_name(count, true).c_str(),
                   shown.c_str());
    } else {
      std::fprintf(err, "%s: %s from the checkpoint %s\n", program_name(), count_name(count, false).c_str(),
                   shown.c_str());
    }
    std::fflush(err);
    if (count.parts == 1 && !print_result(out, err, text)) return exit_internal_error;
    if (request.time) std::fprintf(err, "seconds: %.3f\n", before);
    return exit_success;
  }
  problem = check_output_file(path, "the checkpoint", FileRole::checkpoint);
  if (!problem.empty()) return refuse(err, problem);
  if (damaged > 0) {
    std::fprintf(err, "%s: checkpoint %s: %s dropped%s; %s counted again\n", program_name(), shown.c_str(),
                 plural(damaged, "damaged record", "damaged records").c_str(), lines.c_str(),
                 damaged == 1 ? "its task is" : "their tasks are");
  }
  if (other_parts > 0) {
    std::fprintf(err, "%s: checkpoint %s: %s of other parts of %s dropped\n", program_name(), shown.c_str(),
                 plural(other_parts, "record", "records").c_str(), count_name(count, false).c_str());
  }
  std::fflush(err);

  CheckpointWriter writer;
  bool appeared = false;
  problem = start_checkpoint(writer, path, count, kept, start, held.handle, appeared);
  if (appeared) {
    // Another run made the file after this one found none.
    WriteHandle probe;
    LockProblem lock;
    if (!open_locked(path, true, probe, lock) && lock.in_use) return refuse(err, checkpoint_in_use(path, lock));
    close_file(probe);
    return refuse(err, "checkpoint " + shown + " was made by another run meanwhile: run again to go on from it");
  }
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_internal_error;
  }
  remove_stale_fresh_files(path);
  Recorder recorder{&writer, &plan};
  ledger.context = &recorder;
  ledger.task_done = record;
  const std::vector<int128> counts = count_planned_jobs(team, jobs, plan, observer, &ledger, {request.walk});
  problem = finish_checkpoint(writer);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_internal_error;
  }
  std::string text;
  if (count.parts == 1 && !result_text(count, jobs, counts, text)) return refuse(err, forged);
  if (count.parts == 1 && !print_result(out, err, text)) return exit_internal_error;
  if (request.time) {
    std::fprintf(err, "seconds: %.3f\n", before + std::chrono::duration<double>(Clock::now() - start).count());
  }
  return exit_success;
}

namespace {

// The largest list of parts read (@LIST): far above 100,000 paths.
constexpr std::size_t largest_list = std::size_t{256} << 20;

// The parts' files the arguments name: a file as it is, a folder as every
// regular file in it whose name ends in ".ckpt" (in name order), "@LIST" as
// the paths in LIST, one per line. "" or the one line that refuses them.
std::string combine_files(const std::vector<std::string>& args, std::vector<std::string>& files) {
  for (const std::string& arg : args) {
    if (arg.size() > 1 && arg[0] == '@') {
      const std::string list = arg.substr(1);
      const PathFacts facts = path_facts(list);
      if (facts.kind == PathKind::missing) return "list of parts " + shown_argument(list) + " does not exist";
      if (facts.kind != PathKind::regular) {
        return "list of parts " + shown_argument(list) +
               (facts.kind == PathKind::unreachable ? ": " + facts.error : " is not a regular file");
      }
      WriteHandle handle;
      LockProblem lock;
      std::string text;
      const std::string why = open_locked(list, false, handle, lock) ? read_open_file(handle, largest_list, text)
                              : lock.in_use                          ? "it is locked"
                                                                     : lock.error;
      close_file(handle);
      if (!why.empty()) return "list of parts " + shown_argument(list) + " cannot be read: " + why;
      if (text.size() > largest_list) return "list of parts " + shown_argument(list) + " is too large";
      const std::size_t before = files.size();
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
      }
      if (files.size() == before) return "list of parts " + shown_argument(list) + " names no file";
      continue;
    }
    if (path_facts(arg).kind != PathKind::folder) {
      files.push_back(arg);
      continue;
    }
    std::vector<std::string> names;
    const std::string why = folder_names(arg, names);
    if (!why.empty()) return "folder " + shown_argument(arg) + " cannot be read: " + why;
    std::sort(names.begin(), names.end());
    const std::size_t before = files.size();
    const bool separated = arg.back() == '/' || arg.back() == '\\';
    for (const std::string& name : names) {
      if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".ckpt") != 0) continue;
      const std::string file = separated ? arg + name : arg + "/" + name;
      if (path_facts(file).kind == PathKind::regular) files.push_back(file);
    }
    if (files.size() == before) return "folder " + shown_argument(arg) + " holds no checkpoint (no *.ckpt file)";
  }
  return "";
}

// One task of a part counted again, and what its record says.
struct Recount {
  std::size_t file;
  std::int64_t task;
  int128 recorded;
};

struct RecountCheck {
  const std::vector<std::size_t>* sample_of_task;  // index into samples
  const std::vector<Recount>* samples;
  std::mutex mutex;
  std::vector<std::pair<std::size_t, int128>> differences;  // (sample, the count made now)
};

bool compare_recount(void* context, std::size_t task, const CountTally& result) {
  RecountCheck& check = *static_cast<RecountCheck*>(context);
  const std::size_t n = (*check.sample_of_task)[task];
  if ((*check.samples)[n].recorded == result.count) return true;
  std::lock_guard<std::mutex> lock(check.mutex);
  check.differences.push_back({n, result.count});
  return false;  // one difference refuses the combine: the rest need not run
}

// Counts a random `percent` of each part's tasks again (at least one task of
// each part that has any), drawn now, and compares them with the records: a
// part made on a machine the user does not control cannot pass with a
// record changed, unless no changed record is drawn. Exit status.
int recount_parts(const CliRequest& request, std::int32_t threads, const std::vector<std::string>& files,
                  const std::vector<CheckpointContents>& parts, const std::vector<TupleJob>& jobs,
                  const WorkPlan& plan, std::FILE* err) {
  const Clock::time_point start = Clock::now();
  const CountRequest& first = parts[0].count;
  std::mt19937_64 rng((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}() ^
                      static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
  std::vector<Recount> samples;
  std::vector<std::size_t> sample_of_task(plan.tasks.size(), 0);
  TaskLedger ledger;
  ledger.state.assign(plan.tasks.size(), TaskState::elsewhere);
  ledger.results.assign(plan.tasks.size(), CountTally{});
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const std::size_t records = parts[n].task_index.size();
    if (records == 0) continue;
    const auto wanted = std::max<std::size_t>(
        1, static_cast<std::size_t>((static_cast<std::int64_t>(records) * request.recount_percent + 99) / 100));
    std::vector<std::size_t> order(records);
    for (std::size_t r = 0; r < records; ++r) order[r] = r;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t s = 0; s < wanted; ++s) {
      const std::size_t r = order[s];
      const auto t = static_cast<std::size_t>(parts[n].task_index[r]);
      sample_of_task[t] = samples.size();
      samples.push_back({n, static_cast<std::int64_t>(t), parts[n].task_result[r].count});
      ledger.state[t] = TaskState::to_count;
    }
  }
  CountingTeam team;
  std::string why;
  if (!start_counting_team(team, threads, why)) {
    std::fprintf(err, "%s: %s\n", program_name(), why.c_str());
    return exit_internal_error;
  }
  if (request.device_given) {
    if (const int status = add_device(team, request, err); status != exit_success) return status;
  }
  RecountCheck check;
  check.sample_of_task = &sample_of_task;
  check.samples = &samples;
  ledger.context = &check;
  ledger.task_done = compare_recount;
  (void)count_planned_jobs(team, jobs, plan, nullptr, &ledger, {request.walk});
  if (!check.differences.empty()) {
    const auto& [n, now] = *std::min_element(check.differences.begin(), check.differences.end(),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
    const Recount& bad = samples[n];
    return refuse(err, "checkpoint " + shown_argument(files[bad.file]) + " holds task " + std::to_string(bad.task) +
                           " with count " + to_decimal(bad.recorded) + ", but it counts " + to_decimal(now) +
                           ": the part is damaged or forged");
  }
  if (request.status) {
    std::fprintf(err, "status: recounted %zu of %lld tasks, each as recorded, seconds=%.3f\n", samples.size(),
                 static_cast<long long>(first.tasks), std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(err);
  }
  return exit_success;
}

}  // namespace

int run_combine(const CliRequest& request, std::int32_t threads, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files;
  std::string problem = combine_files(request.combine_files, files);
  if (!problem.empty()) return refuse(err, problem);
  // Every part's header is read and checked, and the count planned, before
  // any part's records are read: what is read is then sized by the files
  // themselves, never by a number they hold.
  std::vector<CheckpointContents> parts(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    // A part is read under a shared lock: one that a count is still writing
    // is refused, naming its process.
    HeldFile held;
    const CheckpointRead read = open_checkpoint(files[n], false, held.handle, parts[n], problem, true);
    if (read == CheckpointRead::missing) return refuse(err, "checkpoint " + shown_argument(files[n]) + " does not exist");
    if (read == CheckpointRead::refused) return refuse(err, problem);
  }
  const CountRequest first = parts[0].count;
  const std::string first_name = shown_argument(files[0]);
  std::vector<std::size_t> file_of_part(static_cast<std::size_t>(first.parts), files.size());
  std::int64_t tasks_in_parts = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const CountRequest& c = parts[n].count;
    const std::string name = shown_argument(files[n]);
    if (c.tuples != first.tuples || c.number != first.number || c.k != first.k) {
      return refuse(err, "checkpoints " + first_name + " and " + name + " are of different counts: " +
                             count_name(first, false) + " and " + count_name(c, false));
    }
    if (c.parts != first.parts) {
      return refuse(err, "checkpoints " + first_name + " and " + name + " split " + count_name(c, false) +
                             " into different numbers of parts: " + std::to_string(first.parts) + " and " +
                             std::to_string(c.parts));
    }
    if (c.tasks != first.tasks || c.fingerprint != first.fingerprint) {
      return refuse(err, "checkpoints " + first_name + " and " + name + " were planned differently");
    }
    std::size_t& owner = file_of_part[static_cast<std::size_t>(c.part - 1)];
    if (owner != files.size()) {
      return refuse(err, "checkpoints " + shown_argument(files[owner]) + " and " + name + " are both " +
                             count_name(c, true));
    }
    owner = n;
    tasks_in_parts += c.part_tasks;
  }
  std::string missing;
  std::size_t missing_count = 0;
  for (std::size_t p = 0; p < file_of_part.size(); ++p) {
    if (file_of_part[p] != files.size()) continue;
    if (++missing_count <= 5) missing += (missing.empty() ? "" : ", ") + std::to_string(p + 1);
  }
  if (missing_count > 0) {
    if (missing_count > 5) missing += " and " + std::to_string(missing_count - 5) + " more";
    return refuse(err, std::string(missing_count == 1 ? "part " : "parts ") + missing + " of " +
                           std::to_string(first.parts) + " of " + count_name(first, false) +
                           (missing_count == 1 ? " is" : " are") + " missing");
  }
  if (tasks_in_parts != first.tasks) {
    return refuse(err, "the parts of " + count_name(first, false) + " hold " + std::to_string(tasks_in_parts) +
                           " tasks, not " + std::to_string(first.tasks));
  }
  // The count the headers name, planned here: a header edited to name
  // another count (sealed again) does not fit this plan.
  const std::vector<TupleJob> jobs = count_jobs(first);
  const WorkPlan plan = plan_work(jobs, PlanShape(), std::max<std::int32_t>(1, threads));
  const std::uint64_t fingerprint = plan_fingerprint(jobs, plan);
  if (fingerprint != first.fingerprint || static_cast<std::int64_t>(plan.tasks.size()) != first.tasks) {
    char text[80];
    std::snprintf(text, sizeof text, "plan %016" PRIx64 ", here %016" PRIx64, first.fingerprint, fingerprint);
    return refuse(err, "the checkpoints of " + count_name(first, false) + " were planned differently (" + text +
                           "): made by another version of roughpi or on a machine whose arithmetic differs");
  }
  const std::vector<std::int32_t> part_of = split_plan(plan, first.parts);
  std::vector<std::int64_t> planned_part_tasks(static_cast<std::size_t>(first.parts), 0);
  for (const std::int32_t p : part_of) ++planned_part_tasks[static_cast<std::size_t>(p)];

  std::vector<int128> counts(jobs.size(), 0);
  std::vector<bool> seen(plan.tasks.size(), false);
  for (std::size_t n = 0; n < files.size(); ++n) {
    const CountRequest header = parts[n].count;
    const std::string name = shown_argument(files[n]);
    if (header.part_tasks != planned_part_tasks[static_cast<std::size_t>(header.part - 1)]) {
      return refuse(err, "checkpoint " + name + " was planned differently (part_tasks=" +
                             std::to_string(header.part_tasks) + ", here " +
                             std::to_string(planned_part_tasks[static_cast<std::size_t>(header.part - 1)]) + ")");
    }
    HeldFile held;
    const CheckpointRead read = open_checkpoint(files[n], false, held.handle, parts[n], problem);
    if (read == CheckpointRead::missing) return refuse(err, "checkpoint " + name + " does not exist");
    if (read == CheckpointRead::refused) return refuse(err, problem);
    const CountRequest& c = parts[n].count;
    if (c.tuples != header.tuples || c.number != header.number || c.k != header.k || c.part != header.part ||
        c.parts != header.parts || c.tasks != header.tasks || c.part_tasks != header.part_tasks ||
        c.fingerprint != header.fingerprint) {
      return refuse(err, "checkpoint " + name + " was replaced by another while it was read");
    }
    // Each record in its own part, of the job the plan gives its task.
    for (std::size_t r = 0; r < parts[n].task_index.size(); ++r) {
      const auto t = static_cast<std::size_t>(parts[n].task_index[r]);
      if (part_of[t] != c.part - 1) {
        return refuse(err, "checkpoint " + name + " holds a record of another part (task " + std::to_string(t) +
                               ", of part " + std::to_string(part_of[t] + 1) + "/" + std::to_string(c.parts) +
                               "): it is not a record of " + count_name(c, true));
      }
      if (parts[n].task_job[r] != plan.tasks[t].job || seen[t]) {
        return refuse(err, "checkpoint " + name + " holds task " + std::to_string(t) +
                               ", which does not belong to it");
      }
      seen[t] = true;
      counts[static_cast<std::size_t>(parts[n].task_job[r])] += parts[n].task_result[r].count;
    }
    if (static_cast<std::int64_t>(parts[n].task_index.size()) != c.part_tasks) {
      return refuse(err, "checkpoint " + name + " holds " + count_name(c, true) + " unfinished (" +
                             std::to_string(parts[n].task_index.size()) + " of " + std::to_string(c.part_tasks) +
                             " tasks): resume it first");
    }
    if (!request.recount_given) {  // its records are summed: only a recount needs them again
      CheckpointContents summed;
      summed.count = c;
      parts[n] = std::move(summed);
    }
  }
  std::string text;
  if (!result_text(first, jobs, counts, text)) {
    return refuse(err, "the checkpoints of " + count_name(first, false) +
                           " are damaged or forged: the counts of their records do not make it an integer");
  }
  if (request.recount_given) {
    const int status = recount_parts(request, threads, files, parts, jobs, plan, err);
    if (status != exit_success) return status;
  }
  return print_result(out, err, text) ? exit_success : exit_internal_error;
}

int add_device(CountingTeam& team, const CliRequest& request, std::FILE* err) {
  if (const std::string missing = missing_device(request.device); !missing.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), missing.c_str());
    return exit_bad_input;
  }
  std::string why;
  if (!add_counting_device(team, static_cast<std::int32_t>(request.device), why)) {
    std::fprintf(err, "%s: %s\n", program_name(), why.c_str());
    return exit_internal_error;
  }
  return exit_success;
}

}  // namespace roughpi
