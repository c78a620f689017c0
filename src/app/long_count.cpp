// Long counts (long_count.h): the count's jobs and plan, its checkpoint read
// and checked against them, the tasks it lacks counted on the team with each
// one recorded as it finishes, and the result printed as a count without a
// checkpoint prints it. Combining reads the parts' checkpoints, checks that
// they are the N finished parts of one count, each task once, and sums them.
#include "app/long_count.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/output_file.h"
#include "app/shown_argument.h"
#include "app/status_display.h"
#include "primes/prime_count.h"
#include "support/fatal_error.h"
#include "tuples/tuple_count.h"
#include "tuples/work_plan.h"

namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<TupleJob> count_jobs(const CheckpointCount& c) {
  if (!c.tuples) return prime_count_jobs(c.number);
  std::vector<TupleJob> jobs;
  if (c.k != 0) {
    if (c.k <= INT32_MAX && rough_tuples_exist(c.number, static_cast<std::int32_t>(c.k))) {
      jobs.push_back({c.number, static_cast<std::int32_t>(c.k), 0});
    }
    return jobs;
  }
  for (std::int32_t k = 1; rough_tuples_exist(c.number, k); ++k) jobs.push_back({c.number, k, 0});
  return jobs;
}

namespace {

// What the count prints: pi(x), or the "k D_k(y)" lines up to the first 0.
std::string result_text(const CheckpointCount& c, const std::vector<TupleJob>& jobs,
                        const std::vector<wide_int>& counts) {
  if (!c.tuples) return to_decimal(prime_count_of_jobs(c.number, jobs, counts)) + "\n";
  if (c.k != 0) return to_decimal(c.k) + " " + to_decimal(jobs.empty() ? 0 : counts[0]) + "\n";
  std::string text;
  for (std::size_t j = 0; j < jobs.size(); ++j) text += std::to_string(jobs[j].k) + " " + to_decimal(counts[j]) + "\n";
  return text + std::to_string(jobs.size() + 1) + " 0\n";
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

struct Recorder {
  CheckpointWriter* writer;
  const WorkPlan* plan;
};

bool record(void* context, std::size_t task, const TaskResult& result) {
  const Recorder& r = *static_cast<const Recorder*>(context);
  return record_task(*r.writer, static_cast<std::int64_t>(task), r.plan->tasks[task].job, result);
}

}  // namespace

int run_checkpointed_count(const CliRequest& request, CountingTeam& team, const CountObserver* observer,
                           std::FILE* out, std::FILE* err) {
  const Clock::time_point start = Clock::now();
  const std::string& path = request.checkpoint_file;
  CheckpointCount count;
  count.tuples = request.tuples;
  count.number = request.tuples ? request.tuples_y : request.numbers.front();
  count.k = request.tuples && request.single_k ? request.k : 0;
  count.part = static_cast<std::int32_t>(request.part);
  count.parts = static_cast<std::int32_t>(request.parts);
  const std::vector<TupleJob> jobs = count_jobs(count);
  const WorkPlan plan = plan_work(jobs, PlanShape(), std::max<std::int32_t>(1, static_cast<std::int32_t>(team.threads.size())));
  if (request.status) print_plan_line(err, static_cast<std::int64_t>(plan.tasks.size()), std::chrono::duration<double>(Clock::now() - start).count());
  const std::vector<std::int32_t> part_of = split_plan(plan, count.parts);
  count.tasks = static_cast<std::int64_t>(plan.tasks.size());
  for (const std::int32_t p : part_of) count.part_tasks += p == count.part - 1 ? 1 : 0;
  count.fingerprint = plan_fingerprint(jobs, plan);

  CheckpointContents found;
  std::string problem;
  const CheckpointRead read = read_checkpoint(path, found, problem);
  if (read == CheckpointRead::refused) return refuse(err, problem);
  if (read == CheckpointRead::read) {
    problem = checkpoint_mismatch(path, found.count, count);
    if (!problem.empty()) return refuse(err, problem);
  }
  // Keep the records that belong to this part of this plan; anything else
  // is damage that the CRC did not catch, and its task is counted again.
  CheckpointContents kept;
  kept.session_seconds = found.session_seconds;
  std::vector<std::int64_t> damaged = found.damaged_lines;
  TaskLedger ledger;
  ledger.state.assign(plan.tasks.size(), TaskState::to_count);
  ledger.results.assign(plan.tasks.size(), TaskResult{});
  for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
    if (part_of[t] != count.part - 1) ledger.state[t] = TaskState::elsewhere;
  }
  std::int64_t done = 0;
  for (std::size_t n = 0; n < found.task_index.size(); ++n) {
    const auto t = static_cast<std::size_t>(found.task_index[n]);
    if (ledger.state[t] != TaskState::to_count || found.task_job[n] != plan.tasks[t].job) {
      damaged.push_back(0);
      continue;
    }
    ledger.state[t] = TaskState::counted_before;
    ledger.results[t] = found.task_result[n];
    kept.task_index.push_back(found.task_index[n]);
    kept.task_job.push_back(found.task_job[n]);
    kept.task_result.push_back(found.task_result[n]);
    ++done;
  }
  const std::string shown = shown_argument(path);
  const double before = recorded_seconds(found);
  if (request.status) {
    std::fprintf(err, "status: checkpoint %s tasks=%lld done=%lld sessions=%zu seconds=%.3f\n", shown.c_str(),
                 static_cast<long long>(count.part_tasks), static_cast<long long>(done),
                 found.session_seconds.size(), before);
    std::fflush(err);
  }

  if (done == count.part_tasks && damaged.empty() && read == CheckpointRead::read) {
    // Finished before: the result from the records, the file untouched.
    std::vector<wide_int> counts(jobs.size(), 0);
    for (std::size_t t = 0; t < plan.tasks.size(); ++t) {
      if (ledger.state[t] == TaskState::counted_before) counts[plan.tasks[t].job] += ledger.results[t].count;
    }
    if (count.parts > 1) {
      std::fprintf(err, "%s: %s is finished in the checkpoint %s\n", program_name(), count_name(count, true).c_str(),
                   shown.c_str());
    } else {
      std::fprintf(err, "%s: %s from the checkpoint %s\n", program_name(), count_name(count, false).c_str(),
                   shown.c_str());
    }
    std::fflush(err);
    if (count.parts == 1 && !print_result(out, err, result_text(count, jobs, counts))) return exit_internal_error;
    if (request.time) std::fprintf(err, "seconds: %.3f\n", before);
    return exit_success;
  }
  problem = check_output_file(path, "the checkpoint");
  if (!problem.empty()) return refuse(err, problem);
  if (!damaged.empty()) {
    const std::string lines = found.damaged_lines.empty() ? ""
                              : (found.damaged_lines.size() == 1 ? " (line " : " (lines ") +
                                    line_list(found.damaged_lines) + ")";
    std::fprintf(err, "%s: checkpoint %s: %zu damaged %s dropped%s; %s counted again\n", program_name(),
                 shown.c_str(), damaged.size(), damaged.size() == 1 ? "record" : "records", lines.c_str(),
                 damaged.size() == 1 ? "its task is" : "their tasks are");
    std::fflush(err);
  }

  CheckpointWriter writer;
  problem = start_checkpoint(writer, path, count, kept, start);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_internal_error;
  }
  Recorder recorder{&writer, &plan};
  ledger.context = &recorder;
  ledger.task_done = record;
  const std::vector<wide_int> counts = count_planned_jobs(team, jobs, plan, observer, &ledger);
  problem = finish_checkpoint(writer);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_internal_error;
  }
  if (count.parts == 1 && !print_result(out, err, result_text(count, jobs, counts))) return exit_internal_error;
  if (request.time) {
    std::fprintf(err, "seconds: %.3f\n", before + std::chrono::duration<double>(Clock::now() - start).count());
  }
  return exit_success;
}

int run_combine(const CliRequest& request, std::FILE* out, std::FILE* err) {
  std::vector<CheckpointContents> parts(request.combine_files.size());
  const std::vector<std::string>& files = request.combine_files;
  for (std::size_t n = 0; n < files.size(); ++n) {
    std::string problem;
    const CheckpointRead read = read_checkpoint(files[n], parts[n], problem);
    if (read == CheckpointRead::missing) return refuse(err, "checkpoint " + shown_argument(files[n]) + " does not exist");
    if (read == CheckpointRead::refused) return refuse(err, problem);
  }
  const CheckpointCount& first = parts[0].count;
  const std::string first_name = shown_argument(files[0]);
  std::vector<std::size_t> file_of_part(static_cast<std::size_t>(first.parts), files.size());
  std::int64_t tasks_in_parts = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const CheckpointCount& c = parts[n].count;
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
    if (static_cast<std::int64_t>(parts[n].task_index.size()) != c.part_tasks) {
      return refuse(err, "checkpoint " + name + " holds " + count_name(c, true) + " unfinished (" +
                             std::to_string(parts[n].task_index.size()) + " of " + std::to_string(c.part_tasks) +
                             " tasks): resume it first");
    }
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
  const std::vector<TupleJob> jobs = count_jobs(first);
  std::vector<wide_int> counts(jobs.size(), 0);
  std::set<std::int64_t> seen;
  for (std::size_t n = 0; n < files.size(); ++n) {
    for (std::size_t r = 0; r < parts[n].task_index.size(); ++r) {
      const auto job = static_cast<std::size_t>(parts[n].task_job[r]);
      if (job >= jobs.size() || !seen.insert(parts[n].task_index[r]).second) {
        return refuse(err, "checkpoint " + shown_argument(files[n]) + " holds task " +
                               std::to_string(parts[n].task_index[r]) + ", which does not belong to it");
      }
      counts[job] += parts[n].task_result[r].count;
    }
  }
  if (tasks_in_parts != first.tasks) {
    return refuse(err, "the parts of " + count_name(first, false) + " hold " + std::to_string(tasks_in_parts) +
                           " tasks, not " + std::to_string(first.tasks));
  }
  return print_result(out, err, result_text(first, jobs, counts)) ? exit_success : exit_internal_error;
}

}  // namespace roughpi
