// Counting on several threads. A team of threads is started once and shares
// the tasks of each batch of tuple counts (work_plan.h) through one atomic
// task index: a thread takes the next task, largest first, whenever it is
// free, so no thread idles while a task is left. Each thread has its own
// working record; the wheel tables are shared and only read. A task's count
// is added to its job's total as a 128-bit integer, so the totals do not
// depend on the number of threads or on the order in which the tasks finish.
// Cost per task: two clock readings and six atomic additions (the count's
// two halves as one), against tasks
// of about 1/4096 of a large count.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wide_integer.h"
#include "tuples/work_plan.h"

namespace roughpi {

struct CountBatch;

// The threads and their rendezvous. Start it with start_counting_team; it
// stops its threads when it goes out of scope (or by stop_counting_team).
struct CountingTeam {
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable wake;      // a new batch, or stop
  std::condition_variable finished;  // the last thread left the batch
  CountBatch* batch = nullptr;
  std::uint64_t generation = 0;      // counts the batches handed out
  std::int32_t running = 0;          // threads still in the current batch
  bool stopping = false;

  CountingTeam() = default;
  CountingTeam(const CountingTeam&) = delete;
  CountingTeam& operator=(const CountingTeam&) = delete;
  ~CountingTeam();
};

// Largest accepted number of threads.
inline constexpr std::int32_t max_counting_threads = 1024;

// The number of CPUs this process may run on (its affinity mask), at least 1
// and at most max_counting_threads.
std::int32_t available_cpus();

// Starts `threads` threads (1..max_counting_threads). If one cannot be
// started, stops those that were, sets `problem` to one line saying why and
// returns false.
bool start_counting_team(CountingTeam& team, std::int32_t threads, std::string& problem);

// Stops and joins the threads; the team can be started again.
void stop_counting_team(CountingTeam& team);

// A finished tuple count: D_k(y), the thread-seconds spent on it, and the
// work it did (the walked b and pair steps of TupleCountState, summed over
// its tasks: the same whatever the number of threads).
struct TupleJobResult {
  wide_int count = 0;
  double seconds = 0;
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
};

// What the caller's thread hears while it waits for a batch. Any member may
// be null. All calls come from the thread that called count_tuple_jobs.
struct CountObserver {
  void* context = nullptr;
  // About ten times a second while the batch runs, and once at its end
  // (finished, done == total): the estimated units of the finished tasks
  // (never fewer than before), the estimated units of all, and the seconds
  // since the batch began (planning included).
  void (*progress)(void* context, std::int64_t done, std::int64_t total, double seconds,
                   bool finished) = nullptr;
  // Each job once, in the order of the list, as soon as it and every job
  // before it are finished.
  void (*job_done)(void* context, const TupleJob& job, const TupleJobResult& result) = nullptr;
  // Once the batch is planned (on the team's threads): its tasks and the
  // seconds the planning took.
  void (*planned)(void* context, std::int64_t tasks, double seconds) = nullptr;
  // At the end of the batch: the seconds each thread spent on tasks, and
  // how many tasks it ran.
  void (*threads_done)(void* context, const std::vector<double>& busy_seconds,
                       const std::vector<std::int64_t>& tasks) = nullptr;
};

// One task's result as a checkpoint keeps it.
struct TaskResult {
  wide_int count = 0;
  double seconds = 0;
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
};

// What a count carries over from earlier sessions and what it records as it
// goes, task by task (plan order). Tasks counted before are not counted
// again: their recorded results go into their jobs' sums. Tasks of another
// part of the count are left alone, and their jobs are never reported done.
enum class TaskState : std::uint8_t { to_count, counted_before, elsewhere };
struct TaskLedger {
  std::vector<TaskState> state;     // one per task of the plan
  std::vector<TaskResult> results;  // one per task: those counted before
  void* context = nullptr;
  // Called on the counting thread that finished `task`, at once, by one
  // thread at a time if the callee locks. false: stop taking tasks (the
  // record could not be kept); the batch ends when the running tasks do.
  bool (*task_done)(void* context, std::size_t task, const TaskResult& result) = nullptr;
};

// D_k(y) for every job (y <= max_count_input), counted by the team's threads
// (started), in the order of `jobs`.
std::vector<wide_int> count_tuple_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                       const CountObserver* observer,
                                       const PlanShape& shape = PlanShape());

// The same for a plan made beforehand (plan_work(jobs, ...)), with a ledger
// or none. With a ledger the counts hold the tasks counted before and now;
// those of tasks elsewhere are not in them, nor those left when task_done
// asked to stop.
std::vector<wide_int> count_planned_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                         const WorkPlan& plan, const CountObserver* observer,
                                         TaskLedger* ledger);

// D_k(y) on the team, y <= max_count_input.
wide_int count_rough_tuples(CountingTeam& team, wide_int y, std::int32_t k,
                            const CountObserver* observer = nullptr);

// The same for an argument of at most 64 bits, with y <= 10^18 (see
// tuple_count.h).
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_rough_tuples(CountingTeam& team, Narrow y, std::int32_t k,
                                const CountObserver* observer = nullptr) {
  return narrow_count(count_rough_tuples(team, wide_int{y}, k, observer));
}

}  // namespace roughpi
