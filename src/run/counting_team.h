// Counting on several threads. A team of threads is started once and shares
// the tasks of each batch of tuple counts (roughpi/plan.hpp) through one
// atomic task index: a thread takes the next task, largest first, whenever
// it is free, so no thread idles while a task is left. Each thread has its
// own working record; the tables are shared and only read. A task's count is
// added to its job's total as a 128-bit integer, so the totals do not depend
// on the number of threads or on the order in which the tasks finish. A team
// of no threads counts on the calling thread. Several teams may count at
// once, each with its own walk. Cost per task: two clock readings and six
// atomic additions, against tasks of about 1/4096 of a large count.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/int128.h"
#include "run/plan.h"
#include "walk/walk.h"

namespace roughpi {

// Largest accepted number of threads.
inline constexpr std::int32_t max_counting_threads = 1024;

// The CPUs this process may run on: the affinity mask on Linux (taskset and
// container limits shrink it), the hardware's logical CPUs elsewhere. At least 1.
std::int64_t usable_cpu_count();

// The same, at most max_counting_threads: the default number of threads.
std::int32_t available_cpus();

// The threads and their rendezvous, which only the counting functions see.
// Start it with start_counting_team; it stops its threads when it goes out
// of scope (or by stop_counting_team).
class CountingTeam {
 public:
  CountingTeam();
  CountingTeam(const CountingTeam&) = delete;
  CountingTeam& operator=(const CountingTeam&) = delete;
  ~CountingTeam();

  // The threads started, a device's feeding thread among them (0: the team
  // counts on the calling thread).
  std::int32_t thread_count() const;

  // The devices added (add_counting_device), as "N (name)"; a device that
  // failed stays listed, its thread counting on the CPU.
  std::vector<std::string> device_names() const;

  struct Rendezvous;

 private:
  friend struct TeamAccess;
  std::unique_ptr<Rendezvous> rendezvous_;
};

// Starts `threads` threads (1..max_counting_threads). If one cannot be
// started, stops those that were, sets `problem` to one line saying why and
// returns false.
bool start_counting_team(CountingTeam& team, std::int32_t threads, std::string& problem);

// Adds compute device `device` (compute_devices()) to a started team: one
// more thread, which takes tasks like the others and hands their walks with
// m < 2^63 to the device, doing their closed forms and the walks past 2^63
// itself. If the device cannot be opened (no such device, no OpenCL, a
// kernel that does not build, too little memory), sets `problem` to one line
// naming the device and why and returns false. If the device fails while
// counting, its thread recounts the task it had on the CPU and counts on the
// CPU from then on (CountObserver::device_failed hears of it once).
bool add_counting_device(CountingTeam& team, std::int32_t device, std::string& problem);

// Stops and joins the threads and lets the devices go; the team can be
// started again.
void stop_counting_team(CountingTeam& team);

// A count's tally, for one task or a whole tuple count: its count, the
// thread-seconds spent on it, and the work it did (the walked b and pair
// steps, the same whatever the number of threads).
struct CountTally {
  int128 count = 0;
  double seconds = 0;
  std::int64_t walked_b = 0;
  std::int64_t pair_steps = 0;
};

// What the caller's thread hears while it waits for a batch. Any member may
// be null. All calls come from the thread that called the counting function;
// an exception thrown by one stops the batch (the running tasks end at their
// next look at the stop flag) and is thrown on from the counting function.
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
  void (*job_done)(void* context, const TupleJob& job, const CountTally& result) = nullptr;
  // Once the batch is planned (on the team's threads): its tasks and the
  // seconds the planning took.
  void (*planned)(void* context, std::int64_t tasks, double seconds) = nullptr;
  // At the end of the batch: the seconds each thread spent on tasks, and
  // how many tasks it ran.
  void (*threads_done)(void* context, const std::vector<double>& busy_seconds,
                       const std::vector<std::int64_t>& tasks) = nullptr;
  // A device of the team failed (one line naming it and the problem); its
  // tasks are counted on the CPU from then on, and the count stays exact.
  void (*device_failed)(void* context, const std::string& problem) = nullptr;
};

// What a count carries over from earlier sessions and what it records as it
// goes, task by task (plan order). Tasks counted before are not counted
// again: their recorded results go into their jobs' sums. Tasks of another
// part of the count are left alone, and their jobs are never reported done.
enum class TaskState : std::uint8_t { to_count, counted_before, elsewhere };
struct TaskLedger {
  std::vector<TaskState> state;     // one per task of the plan
  std::vector<CountTally> results;  // one per task: those counted before
  void* context = nullptr;
  // Called on the counting thread that finished `task`, at once, by one
  // thread at a time if the callee locks. false: stop taking tasks (the
  // record could not be kept); the batch ends when the running tasks do.
  bool (*task_done)(void* context, std::size_t task, const CountTally& result) = nullptr;
};

// How a batch counts: with which walk (one this CPU runs), and a flag that,
// once set from any thread, stops it within about a task's time (planning
// included) by throwing roughpi::interrupted. A stopped batch's counts are
// lost; tasks already handed to a ledger stay recorded.
struct CountControl {
  WalkMethod walk = best_walk_method();
  const std::atomic<bool>* stop = nullptr;
};

// D_k(y) for every job (y <= 10^22), counted by the team's threads, in the
// order of `jobs`. The tables the walk reads are built on first use.
std::vector<int128> count_tuple_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                       const CountObserver* observer,
                                       const PlanShape& shape = PlanShape(),
                                       const CountControl& control = CountControl());

// The same for a plan made beforehand (plan_work(jobs, ...)), with a ledger
// or none. With a ledger the counts hold the tasks counted before and now;
// those of tasks elsewhere are not in them, nor those left when task_done
// asked to stop.
std::vector<int128> count_planned_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                         const WorkPlan& plan, const CountObserver* observer,
                                         TaskLedger* ledger,
                                         const CountControl& control = CountControl());

// D_k(y) on the team, y <= 10^22 (0 when no tuple exists).
int128 count_rough_tuples(CountingTeam& team, int128 y, std::int32_t k,
                            const CountObserver* observer = nullptr,
                            const CountControl& control = CountControl());

// The same for an argument of at most 64 bits, with y <= 10^18, where every
// D_k(y) fits 64 bits.
template <std::integral Narrow>
  requires(sizeof(Narrow) <= sizeof(std::int64_t))
std::int64_t count_rough_tuples(CountingTeam& team, Narrow y, std::int32_t k,
                                const CountObserver* observer = nullptr,
                                const CountControl& control = CountControl()) {
  return narrow_count(count_rough_tuples(team, int128{y}, k, observer, control));
}

}  // namespace roughpi
