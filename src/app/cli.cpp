// The roughpi run: once the options are read and checked (options.h), the
// record files tried, the wheel tables built and the threads started, the
// numbers, the tuple counts or the table are counted, each result line
// flushed as soon as it is known. How the counts run: on the calling thread
// (one thread, no status and no record, exactly as roughpi-bench), or on a
// team of threads whose reports go to the status display and the record.
#include "cli.h"

#include "roughpi.h"  // ROUGHPI_VERSION

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "estimate_line.h"
#include "long_count.h"
#include "options.h"
#include "output_file.h"
#include "record_formats.h"
#include "run_record.h"
#include "shown_argument.h"
#include "status_display.h"
#include "table_run.h"
#include "device/device.h"
#include "roughpi/error.hpp"
#include "primes/prime_count_jobs.h"
#include "fatal_error.h"
#include "app_platform.h"
#include "run/counting_team.h"
#include "walk/walk.h"


namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// How the counts run: on the calling thread (one thread, no status, no
// record), or on a team of threads. The team reports to `observer`, which
// hands each report on to the status display and, for a record, keeps the
// tuple counts of the count under way.
struct Counter {
  CountingTeam team;   // of no threads: counts on this thread
  CountControl control;
  std::FILE* err = nullptr;  // where a failing device is reported
  StatusDisplay display;
  CountObserver status;  // the --status display's; members null without it
  std::vector<TupleCountRecord>* tuple_counts = nullptr;  // null: not wanted
  bool observed = false;  // whether the status display or the record listens
  CountObserver observer;
};

void forward_progress(void* context, std::int64_t done, std::int64_t total, double seconds, bool finished) {
  const Counter& c = *static_cast<const Counter*>(context);
  if (c.status.progress != nullptr) c.status.progress(c.status.context, done, total, seconds, finished);
}

void forward_job(void* context, const TupleJob& job, const CountTally& result) {
  const Counter& c = *static_cast<const Counter*>(context);
  if (c.tuple_counts != nullptr) {
    c.tuple_counts->push_back({job.root, job.k, job.y, result});
  }
  if (c.status.job_done != nullptr) c.status.job_done(c.status.context, job, result);
}

void forward_threads(void* context, const std::vector<double>& busy, const std::vector<std::int64_t>& tasks) {
  const Counter& c = *static_cast<const Counter*>(context);
  if (c.status.threads_done != nullptr) c.status.threads_done(c.status.context, busy, tasks);
}

void forward_planned(void* context, std::int64_t tasks, double seconds) {
  const Counter& c = *static_cast<const Counter*>(context);
  if (c.status.planned != nullptr) c.status.planned(c.status.context, tasks, seconds);
}

// A device that failed mid-count: its tasks are counted on the CPU, and the
// user hears why.
void forward_device_failed(void* context, const std::string& problem) {
  const Counter& c = *static_cast<const Counter*>(context);
  std::fprintf(c.err, "%s: %s; its tasks go to the CPU\n", program_name(), problem.c_str());
  std::fflush(c.err);
}

const CountObserver* observer_of(Counter& c) { return c.observed ? &c.observer : nullptr; }

int128 count_pi(Counter& c, int128 x) {
  begin_count(c.display);
  return count_primes(x, c.team, observer_of(c), c.control);
}

int128 count_tuples(Counter& c, int128 y, std::int32_t k) {
  begin_count(c.display);
  return count_rough_tuples(c.team, y, k, observer_of(c), c.control);
}

// Flushes a finished result line. On failure reports it and returns false.
bool flushed(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int error = errno;
  std::fprintf(err, "%s: cannot write the output: %s\n", program_name(), std::strerror(error));
  std::fflush(err);
  return false;
}

// Whether a status or time line asked for could not be written. The line
// that would say so cannot be written either: the exit status alone tells.
bool status_lost(const CliRequest& request, std::FILE* err) {
  return (request.status || request.time) && std::ferror(err) != 0;
}

void print_seconds(std::FILE* err, Clock::time_point start) {
  std::fprintf(err, "seconds: %.3f\n", seconds_since(start));
  std::fflush(err);
}

// D_k(y) for a k of any size: no tuple of 17 or more factors has a product
// within the input limit (23^17 > 10^23), so a k that the library's 32 bits
// cannot hold is answered before it is narrowed.
int128 count_tuples_of_any_length(Counter& c, int128 y, int128 k) {
  if (k > INT32_MAX || !rough_tuples_exist(y, static_cast<std::int32_t>(k))) return 0;
  return count_tuples(c, y, static_cast<std::int32_t>(k));
}

int run_tuples(const CliRequest& request, Counter& counter, std::FILE* out, std::FILE* err) {
  const int128 y = request.tuples_y;
  for (int128 k = request.single_k ? request.k : 1;; ++k) {
    const Clock::time_point start = Clock::now();
    const int128 d = count_tuples_of_any_length(counter, y, k);
    if (request.status) print_status_line(err, 1, y, k, d, seconds_since(start));
    std::fprintf(out, "%s %s\n", to_decimal(k).c_str(), to_decimal(d).c_str());
    if (!flushed(out, err) || status_lost(request, err)) return exit_internal_error;
    if (request.time) print_seconds(err, start);
    if (request.single_k || d == 0) return exit_success;
  }
}

int run_prime_counts(const CliRequest& request, Counter& counter, std::FILE* out, std::FILE* err) {
  for (const int128 x : request.numbers) {
    const Clock::time_point start = Clock::now();
    const int128 count = count_pi(counter, x);
    std::fprintf(out, "%s\n", to_decimal(count).c_str());
    if (!flushed(out, err) || status_lost(request, err)) return exit_internal_error;
    if (request.time) print_seconds(err, start);
  }
  return exit_success;
}

// The record's files, in the order they are written.
std::vector<RecordExport> record_exports(const CliRequest& request) {
  std::vector<RecordExport> exports;
  if (request.json_given) exports.push_back({request.json_file, record_json, "--export-json"});
  if (request.csv_given) exports.push_back({request.csv_file, record_csv, "--export-csv"});
  if (request.markdown_given) exports.push_back({request.markdown_file, record_markdown, "--export-markdown"});
  return exports;
}

// Why the record's files cannot be written, "" if they can: one that cannot
// take a file, or two that name one file (one would be lost).
std::string record_files_problem(const std::vector<RecordExport>& exports) {
  for (const RecordExport& file : exports) {
    const std::string why = check_output_file(file.path, "the record");
    if (!why.empty()) return why;
  }
  for (std::size_t a = 0; a < exports.size(); ++a) {
    for (std::size_t b = a + 1; b < exports.size(); ++b) {
      if (!same_output_file(exports[a].path, exports[b].path)) continue;
      return std::string("options '") + exports[a].option + "' and '" + exports[b].option +
             "' name the same file (" + shown_argument(exports[a].path) + ", " + shown_argument(exports[b].path) +
             ")";
    }
  }
  return "";
}

// The benchmark table up to request.table_to, its rows counted by `counter`,
// with the record for the files asked for.
int run_table_mode(const CliRequest& request, Counter& counter, std::int64_t threads, int argc, char** argv,
              std::FILE* out, std::FILE* err) {
  TableRun table;
  table.last_exponent = 0;
  for (int128 x = 1; x < request.table_to; x *= 10) ++table.last_exponent;
  table.runs = static_cast<std::int32_t>(request.runs);
  table.exports = record_exports(request);
  RunRecord record;
  if (!table.exports.empty()) {
    record.version = ROUGHPI_VERSION;
    record.build = this_build();
    record.machine = this_machine();
    record.run.start = utc_timestamp();
    record.run.command_line.assign(argv, argv + argc);
    record.run.walk = walk_method_name(request.walk);
    record.run.threads = threads;
    if (const std::vector<std::string> devices = counter.team.device_names(); !devices.empty()) {
      record.run.device = devices.front();
    }
    record.run.runs = request.runs;
    double load[3];
    if (load_average(load)) record.run.load_average = std::vector<double>(load, load + 3);
  }
  const RowCounter rows{[](void* context, int128 x, std::vector<TupleCountRecord>* tuple_counts) {
                          Counter& c = *static_cast<Counter*>(context);
                          c.tuple_counts = tuple_counts;
                          const int128 count = count_pi(c, x);
                          c.tuple_counts = nullptr;
                          return count;
                        },
                        &counter};
  return run_table(table, rows, record, out, err);
}

// --estimate: each count's plan, priced at this machine's speed.
// The progress of an estimate's planning and tally on a terminal, drawn by
// a thread of its own as a count's progress is (nothing off a terminal):
// each phase, named in the line, reads its share done from counters that
// the work adds to; the seconds run from the estimate's start. The tally's
// time left, at its own pace, is the estimate's. The planning gives none:
// its share counts pieces, and at 10^22 the last few hold most of its time.
class EstimateProgress {
 public:
  explicit EstimateProgress(std::FILE* err) : display_(make_status_display(err, true)) {
    if (!display_.terminal) return;
    end_open_line_on_interrupt(err);
    observer_ = status_observer(display_, false, false);
    drawer_ = std::thread([this] { draw(); });
  }
  ~EstimateProgress() {
    if (!drawer_.joinable()) return;
    stop_ = true;
    drawer_.join();
    observer_.progress(observer_.context, 0, 0, 0, true);  // wiped off its line
  }
  EstimateProgress(const EstimateProgress&) = delete;
  EstimateProgress& operator=(const EstimateProgress&) = delete;

  // A new phase: progress is *done out of *total from here on; `paced`:
  // whether its share's pace gives the time left.
  void follow(const char* phase, bool paced, const std::atomic<std::int64_t>* done,
              const std::atomic<std::int64_t>* total) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = done;
    total_ = total;
    display_.phase = phase;
    display_.phase_paced = paced;
    begin_count(display_);
    // Drawn at once, so that a phase shorter than the drawer's wait shows too.
    if (display_.terminal) {
      observer_.progress(observer_.context, done->load(), total->load(), seconds_since(begun_), false);
    }
  }

 private:
  void draw() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::lock_guard<std::mutex> lock(mutex_);
      if (done_ == nullptr) continue;
      observer_.progress(observer_.context, done_->load(), total_->load(), seconds_since(begun_), false);
    }
  }

  StatusDisplay display_;
  CountObserver observer_;
  std::thread drawer_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  const std::atomic<std::int64_t>* done_ = nullptr;
  const std::atomic<std::int64_t>* total_ = nullptr;
  const Clock::time_point begun_ = Clock::now();  // the estimate's start
};

// Each count planned, tallied and priced on its own (estimate.h), its line
// written as soon as it is known.
int run_estimates(const CliRequest& request, std::int64_t threads, std::FILE* out, std::FILE* err) {
  const auto t = static_cast<std::int32_t>(threads);
  if (request.device_given) {
    if (const std::string missing = missing_device(request.device); !missing.empty()) {
      std::fprintf(err, "%s: %s\n", program_name(), missing.c_str());
      return exit_bad_input;
    }
  }
  Estimate all;
  const auto estimate = [&](bool tuples, int128 number, int128 k) {
    CountRequest count;
    count.tuples = tuples;
    count.number = number;
    count.k = k;
    EstimateInput input;
    input.name = count_name(count, false);
    input.jobs = count_jobs(count);
    input.walk = request.walk;
    if (request.device_given) input.device = static_cast<std::int32_t>(request.device);
    Estimate e;
    {
      EstimateProgress progress(err);
      PlanProgress planning;
      progress.follow("planning", false, &planning.done, &planning.total);
      const Clock::time_point start = Clock::now();
      input.plan = plan_work(input.jobs, PlanShape(), std::max(t, 1), &planning);
      input.plan_seconds = seconds_since(start);
      std::atomic<std::int64_t> tallied{0}, units{input.plan.total_units};
      progress.follow("tallying", true, &tallied, &units);
      e = estimate_count(input, t, &tallied);
    }
    std::fprintf(out, "%s\n", estimate_line(input.name, e, t).c_str());
    std::fflush(out);
    all.seconds += e.seconds * static_cast<double>(request.runs);
    all.walked_b += e.walked_b * request.runs;
    all.pair_steps += e.pair_steps * request.runs;
    all.tasks += e.tasks * request.runs;
    all.device = e.device;
  };
  if (request.table) {
    for (int128 x = 10; x <= request.table_to; x *= 10) estimate(false, x, 0);
  } else if (request.tuples) {
    estimate(true, request.tuples_y, request.single_k ? request.k : 0);
  } else {
    for (const int128 x : request.numbers) estimate(false, x, 0);
  }
  if (request.table) {
    std::fprintf(out, "%s\n", estimate_line("table to " + number_name(request.table_to), all, t).c_str());
  }
  return flushed(out, err) ? exit_success : exit_internal_error;
}

// The counts of a good request: builds the tables, starts the threads and
// runs the numbers, the tuple counts or the table.
int run_counts(const CliRequest& request, int argc, char** argv, std::FILE* out, std::FILE* err) {
  const std::int64_t threads = request.threads_given ? request.threads : available_cpus();
  const bool recording = request.json_given || request.csv_given || request.markdown_given;
  // The tables the walk reads (the walk is one the CPU runs: checked with
  // the arguments), built before any count is timed.
  prepare_walk(request.walk);
  if (request.combine) return run_combine(request, static_cast<std::int32_t>(threads), out, err);
  if (request.estimate) return run_estimates(request, threads, out, err);
  Counter counter;
  counter.control.walk = request.walk;
  counter.err = err;
  // One thread without reports counts on this thread (a team of none);
  // otherwise the team's threads count while this one watches and reports.
  if (threads > 1 || request.status || recording || request.checkpoint_given || request.device_given) {
    std::string why;
    if (!start_counting_team(counter.team, static_cast<std::int32_t>(threads), why)) {
      std::fprintf(err, "%s: %s\n", program_name(), why.c_str());
      return exit_internal_error;
    }
    if (request.device_given) {
      if (const int status = add_device(counter.team, request, err); status != exit_success) return status;
    }
  }
  counter.observer.context = &counter;
  counter.observer.progress = forward_progress;
  counter.observer.job_done = forward_job;
  counter.observer.threads_done = forward_threads;
  counter.observer.planned = forward_planned;
  counter.observer.device_failed = forward_device_failed;
  counter.observed = request.status || recording || request.device_given;
  if (request.status) {
    // Where the core decided the default walk (AArch64), the line names it.
    const char* core = best_walk_core();
    const std::vector<std::string> devices = counter.team.device_names();
    std::fprintf(err, "status: walk=%s threads=%" PRId64 "%s%s%s%s\n", walk_method_name(request.walk), threads,
                 *core != '\0' ? " core=" : "", core, devices.empty() ? "" : " device=",
                 devices.empty() ? "" : devices.front().c_str());
    std::fflush(err);
    counter.display = make_status_display(err, request.table);
    counter.status = status_observer(counter.display, !request.tuples && !request.table, !request.table);
    // Ctrl-C must not leave the prompt on the progress line.
    if (counter.display.terminal) end_open_line_on_interrupt(err);
  }
  if (request.table) return run_table_mode(request, counter, threads, argc, argv, out, err);
  if (request.checkpoint_given) {
    begin_count(counter.display);
    return run_checkpointed_count(request, counter.team, observer_of(counter), out, err);
  }
  return request.tuples ? run_tuples(request, counter, out, err)
                        : run_prime_counts(request, counter, out, err);
}

}  // namespace

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CliRequest request;
  const std::string problem = read_arguments(argc, argv, request);
  if (!problem.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), problem.c_str());
    return exit_bad_input;
  }
  if (request.devices) {
    const DeviceList& found = compute_devices();
    for (const ComputeDevice& device : found.devices) std::fprintf(out, "%s\n", device_line(device).c_str());
    if (found.devices.empty()) std::fprintf(out, "no compute device found: %s\n", found.problem.c_str());
    return flushed(out, err) ? exit_success : exit_internal_error;
  }
  if (request.help || request.version) {
    std::fputs(request.help ? help_text().c_str() : "roughpi " ROUGHPI_VERSION "\n", out);
    return flushed(out, err) ? exit_success : exit_internal_error;
  }
  // A record that cannot be written is found before the counting, not after.
  const std::string why = record_files_problem(record_exports(request));
  if (!why.empty()) {
    std::fprintf(err, "%s: %s\n", program_name(), why.c_str());
    return exit_bad_input;
  }
  // The plan of a count is its only allocation that can grow; a refusal
  // ends the run with a line, never with a count.
  try {
    const int status = run_counts(request, argc, argv, out, err);
    return status == exit_success && status_lost(request, err) ? exit_internal_error : status;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "%s: out of memory\n", program_name());
    return exit_internal_error;
  } catch (const error& failure) {
    // What the library cannot do (a refused table, an internal check).
    std::fprintf(err, "%s: %s\n", program_name(), failure.what());
    return exit_internal_error;
  }
}

}  // namespace roughpi
