// The team's threads and one batch. The caller plans the batch, hands it to
// the threads and then only watches: it wakes about ten times a second (or
// when the last thread is done) to report finished jobs in order and the
// share of the work done. All results are read after the last thread has
// left the batch under the mutex, so they are complete. A failure in a task
// (a refused allocation, a stop request) or in an observer's callback ends
// the batch: no thread takes another task, the running ones end at their
// next look at the stop flag, and the first failure is thrown on to the
// caller once every thread has left the batch. A device's thread is a member
// like the others; a device that fails is not a failure of the batch: its
// thread counts the task again on the CPU (the walks handed to the device
// are dropped with the task's partial total) and stays on the CPU.
#include "run/counting_team.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "device/device_walk.h"
#include "roughpi/error.hpp"
#include "support/platform.h"
#include "tuples/pair_step.h"
#include "walk/pair_walk.h"
#include "run/task_run.h"


namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds watch_interval(100);

std::int64_t nanoseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

}  // namespace

namespace {

// A 128-bit sum that threads add to without a lock: two 64-bit words, the
// carry out of the low word's addition (read from the value it replaced) added
// to the high word. Each carry is counted once, and the words' additions
// commute, so once every addition is done (and seen) the words hold the exact
// sum modulo 2^128, whatever the interleaving; it is read only then.
struct WideSum {
  std::atomic<std::uint64_t> low{0};
  std::atomic<std::uint64_t> high{0};

  void add(int128 x) {
    const auto u = static_cast<unsigned __int128>(x);
    const auto x_low = static_cast<std::uint64_t>(u);
    const std::uint64_t before = low.fetch_add(x_low, std::memory_order_relaxed);
    const std::uint64_t carry = before + x_low < before ? 1 : 0;
    high.fetch_add(static_cast<std::uint64_t>(u >> 64) + carry, std::memory_order_relaxed);
  }
  int128 value() const {
    const auto u = (static_cast<unsigned __int128>(high.load(std::memory_order_relaxed)) << 64) |
                   low.load(std::memory_order_relaxed);
    return static_cast<int128>(u);
  }
};

}  // namespace

struct CountBatch;

// A device of the team and the thread that feeds it. `failed` is written and
// read by that thread only; the name never changes.
struct TeamDevice {
  std::unique_ptr<DeviceWalker> walker;
  std::string name;
  std::atomic<bool> failed{false};
};

struct CountingTeam::Rendezvous {
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<TeamDevice>> devices;
  std::mutex mutex;
  std::condition_variable wake;      // a new batch, or stop
  std::condition_variable finished;  // the last thread left the batch
  CountBatch* batch = nullptr;
  std::uint64_t generation = 0;      // counts the batches handed out
  std::int32_t running = 0;          // threads still in the current batch
  bool stopping = false;
};

struct TeamAccess {
  static CountingTeam::Rendezvous& of(CountingTeam& team) { return *team.rendezvous_; }
};

// One batch: the plan and what the threads write while running it.
struct CountBatch {
  const WorkPlan* plan = nullptr;
  TaskLedger* ledger = nullptr;  // null: count every task, record none
  const WalkKernels* walk = nullptr;
  const std::atomic<bool>* stop_request = nullptr;  // the caller's, or null
  // Set when the batch must end early: the ledger could not record a task,
  // a task or an observer failed, or the caller asked to stop.
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};  // a failure or a stop request: no more reports, running tasks end
  bool on_caller = false;  // a team of no threads: counted by the caller, unwatched
  std::mutex failure_mutex;
  std::exception_ptr failure;  // the first failure, thrown on to the caller
  std::vector<std::string> device_problems;  // under failure_mutex
  std::atomic<std::size_t> next_task{0};
  std::atomic<std::int64_t> done_units{0};
  std::unique_ptr<WideSum[]> job_count;
  std::unique_ptr<std::atomic<std::int64_t>[]> job_nanoseconds;
  std::unique_ptr<std::atomic<std::int64_t>[]> job_walked_b;
  std::unique_ptr<std::atomic<std::int64_t>[]> job_pair_steps;
  std::unique_ptr<std::atomic<std::int64_t>[]> job_tasks_left;
  // Slot t belongs to thread t alone; the caller reads it after the batch.
  std::vector<std::int64_t> thread_nanoseconds;
  std::vector<std::int64_t> thread_tasks;
};

namespace {

void fail_batch(CountBatch& batch, std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(batch.failure_mutex);
    if (batch.failure == nullptr) batch.failure = failure;
  }
  batch.failed.store(true);
  batch.stop.store(true);
}

bool stop_requested(const CountBatch& batch) {
  return batch.stop_request != nullptr && batch.stop_request->load(std::memory_order_relaxed);
}

// Runs the task; if the record's device fails, counts the task again on the
// CPU (its tallies as they were before it) and drops the device.
int128 run_task(CountBatch& batch, const CountTask& task, TupleCountState& state, TeamDevice* device) {
  if (state.device == nullptr) return run_count_task(task, state);
  const std::int64_t walked_before = state.walked_b, steps_before = state.pair_steps;
  try {
    return run_count_task(task, state);
  } catch (const device_failure& failure) {
    device->failed.store(true, std::memory_order_relaxed);
    {
      const std::lock_guard<std::mutex> lock(batch.failure_mutex);
      batch.device_problems.emplace_back(failure.what());
    }
    state.device = nullptr;
    state.walked_b = walked_before;
    state.pair_steps = steps_before;
    return run_count_task(task, state);
  }
}

void run_tasks(CountBatch& batch, TupleCountState& state, TeamDevice* device, std::int64_t& busy,
               std::int64_t& taken) {
  const std::vector<CountTask>& tasks = batch.plan->tasks;
  for (;;) {
    if (batch.stop.load(std::memory_order_relaxed)) break;
    if (stop_requested(batch)) throw CountStopped{};
    const std::size_t i = batch.next_task.fetch_add(1, std::memory_order_relaxed);
    if (i >= tasks.size()) break;
    if (batch.ledger != nullptr && batch.ledger->state[i] != TaskState::to_count) continue;
    const CountTask& task = tasks[i];
    const std::int64_t walked_before = state.walked_b, steps_before = state.pair_steps;
    const Clock::time_point start = Clock::now();
    const int128 count = run_task(batch, task, state, device);
    const std::int64_t spent = nanoseconds_between(start, Clock::now());
    busy += spent;
    ++taken;
    batch.job_count[task.job].add(count);
    batch.job_nanoseconds[task.job].fetch_add(spent, std::memory_order_relaxed);
    batch.job_walked_b[task.job].fetch_add(state.walked_b - walked_before, std::memory_order_relaxed);
    batch.job_pair_steps[task.job].fetch_add(state.pair_steps - steps_before, std::memory_order_relaxed);
    batch.done_units.fetch_add(task.units, std::memory_order_relaxed);
    // Recorded before the job can be reported done, so a reported count is
    // one that a later session finds again.
    if (batch.ledger != nullptr && batch.ledger->task_done != nullptr) {
      const CountTally result{count, static_cast<double>(spent) * 1e-9, state.walked_b - walked_before,
                              state.pair_steps - steps_before};
      if (!batch.ledger->task_done(batch.ledger->context, i, result)) batch.stop.store(true);
    }
    // Release: whoever sees the job's last task done also sees its count.
    batch.job_tasks_left[task.job].fetch_sub(1, std::memory_order_release);
  }
}

void run_batch(CountBatch& batch, std::size_t thread_index, TeamDevice* device = nullptr) {
  TupleCountState state{};  // this thread's working record
  state.walk = batch.walk;
  if (device != nullptr && !device->failed.load(std::memory_order_relaxed)) state.device = device->walker.get();
  // Running tasks end early only on a failure or a stop request (the flag
  // the watching caller sets for both); a ledger that could not record a
  // task lets them finish. A batch counted on the caller looks at the
  // request itself.
  state.stop = batch.on_caller ? batch.stop_request : &batch.failed;
  std::int64_t busy = 0, taken = 0;
  try {
    run_tasks(batch, state, device, busy, taken);
  } catch (const CountStopped&) {
    fail_batch(batch, std::make_exception_ptr(interrupted()));
  } catch (...) {
    fail_batch(batch, std::current_exception());
  }
  batch.thread_nanoseconds[thread_index] = busy;
  batch.thread_tasks[thread_index] = taken;
}

// `seen` is the last batch handed out before the thread started; `device`
// the device it feeds, or null.
void work(CountingTeam::Rendezvous* team, std::size_t thread_index, std::uint64_t seen, TeamDevice* device) {
  for (;;) {
    CountBatch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(team->mutex);
      team->wake.wait(lock, [&] { return team->stopping || team->generation != seen; });
      if (team->stopping) return;
      seen = team->generation;
      batch = team->batch;
    }
    run_batch(*batch, thread_index, device);
    std::lock_guard<std::mutex> lock(team->mutex);
    if (--team->running == 0) team->finished.notify_all();
  }
}

}  // namespace

CountingTeam::CountingTeam() : rendezvous_(std::make_unique<Rendezvous>()) {}

CountingTeam::~CountingTeam() { stop_counting_team(*this); }

std::int32_t CountingTeam::thread_count() const { return static_cast<std::int32_t>(rendezvous_->threads.size()); }

std::int32_t available_cpus() {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(usable_cpu_count(), 1, max_counting_threads));
}

bool start_counting_team(CountingTeam& counting_team, std::int32_t threads, std::string& problem) {
  stop_counting_team(counting_team);
  CountingTeam::Rendezvous& team = TeamAccess::of(counting_team);
  team.stopping = false;
  team.threads.reserve(static_cast<std::size_t>(threads));
  for (std::int32_t t = 0; t < threads; ++t) {
    try {
      team.threads.emplace_back(work, &team, static_cast<std::size_t>(t), team.generation, nullptr);
    } catch (const std::system_error& error) {
      problem = "cannot start counting thread " + std::to_string(t + 1) + " of " +
                std::to_string(threads) + ": " + error.code().message();
      stop_counting_team(counting_team);
      return false;
    }
  }
  return true;
}

void stop_counting_team(CountingTeam& counting_team) {
  CountingTeam::Rendezvous& team = TeamAccess::of(counting_team);
  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.stopping = true;
  }
  team.wake.notify_all();
  for (std::thread& thread : team.threads) thread.join();
  team.threads.clear();
  team.devices.clear();
}

std::vector<std::string> CountingTeam::device_names() const {
  std::vector<std::string> names;
  for (const std::unique_ptr<TeamDevice>& device : rendezvous_->devices) names.push_back(device->name);
  return names;
}

bool add_counting_device(CountingTeam& counting_team, std::int32_t index, std::string& problem) {
  CountingTeam::Rendezvous& team = TeamAccess::of(counting_team);
  auto device = std::make_unique<TeamDevice>();
  try {
    device->walker = std::make_unique<DeviceWalker>(index);
  } catch (const std::exception& failure) {
    problem = failure.what();
    return false;
  }
  device->name = device->walker->name();
  TeamDevice* member = device.get();
  team.devices.push_back(std::move(device));
  try {
    team.threads.emplace_back(work, &team, team.threads.size(), team.generation, member);
  } catch (const std::system_error& error) {
    problem = "cannot start the thread of device " + member->name + ": " + error.code().message();
    team.devices.pop_back();
    return false;
  }
  return true;
}

namespace {

std::vector<int128> count_batch(CountingTeam& counting_team, const std::vector<TupleJob>& jobs,
                                  const WorkPlan& plan, const CountObserver* observer, TaskLedger* ledger,
                                  const CountControl& control, Clock::time_point start) {
  CountingTeam::Rendezvous& team = TeamAccess::of(counting_team);
  const std::size_t threads = team.threads.size();

  CountBatch batch;
  batch.plan = &plan;
  batch.ledger = ledger;
  batch.walk = &walk_kernels(control.walk);
  batch.stop_request = control.stop;
  prepare_walk(control.walk);
  batch.job_count = std::make_unique<WideSum[]>(jobs.size());
  batch.job_nanoseconds = std::make_unique<std::atomic<std::int64_t>[]>(jobs.size());
  batch.job_walked_b = std::make_unique<std::atomic<std::int64_t>[]>(jobs.size());
  batch.job_pair_steps = std::make_unique<std::atomic<std::int64_t>[]>(jobs.size());
  batch.job_tasks_left = std::make_unique<std::atomic<std::int64_t>[]>(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    batch.job_nanoseconds[j].store(0, std::memory_order_relaxed);
    batch.job_walked_b[j].store(0, std::memory_order_relaxed);
    batch.job_pair_steps[j].store(0, std::memory_order_relaxed);
    batch.job_tasks_left[j].store(0, std::memory_order_relaxed);
  }
  for (const CountTask& task : plan.tasks) {
    batch.job_tasks_left[task.job].fetch_add(1, std::memory_order_relaxed);
  }
  std::int64_t scope_units = plan.total_units;  // the tasks of this run's part
  if (ledger != nullptr) {
    for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
      if (ledger->state[i] == TaskState::elsewhere) scope_units -= plan.tasks[i].units;
      if (ledger->state[i] != TaskState::counted_before) continue;
      const CountTask& task = plan.tasks[i];
      const CountTally& result = ledger->results[i];
      batch.job_count[task.job].add(result.count);
      batch.job_nanoseconds[task.job].fetch_add(static_cast<std::int64_t>(result.seconds * 1e9),
                                                std::memory_order_relaxed);
      batch.job_walked_b[task.job].fetch_add(result.walked_b, std::memory_order_relaxed);
      batch.job_pair_steps[task.job].fetch_add(result.pair_steps, std::memory_order_relaxed);
      batch.done_units.fetch_add(task.units, std::memory_order_relaxed);
      batch.job_tasks_left[task.job].fetch_sub(1, std::memory_order_relaxed);
    }
  }
  batch.thread_nanoseconds.assign(std::max<std::size_t>(threads, 1), 0);
  batch.thread_tasks.assign(std::max<std::size_t>(threads, 1), 0);
  batch.on_caller = threads == 0;
  if (batch.on_caller) run_batch(batch, 0);  // a team never started: count here

  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.batch = &batch;
    team.running = static_cast<std::int32_t>(threads);
    ++team.generation;
  }
  team.wake.notify_all();

  // Watch until the last thread is done: jobs in order, then the share.
  // A stop request is handed on to the threads through the batch's flag;
  // a failing observer stops the batch and is heard no more.
  std::size_t reported = 0;
  bool heard = observer != nullptr;
  for (bool done = false; !done;) {
    {
      std::unique_lock<std::mutex> lock(team.mutex);
      done = team.finished.wait_for(lock, watch_interval, [&] { return team.running == 0; });
    }
    if (stop_requested(batch)) {
      batch.failed.store(true);
      batch.stop.store(true);
    }
    if (!heard || batch.failed.load()) continue;
    try {
      if (observer->device_failed != nullptr) {
        std::vector<std::string> problems;
        {
          const std::lock_guard<std::mutex> lock(batch.failure_mutex);
          problems.swap(batch.device_problems);
        }
        for (const std::string& problem : problems) observer->device_failed(observer->context, problem);
      }
      if (observer->job_done != nullptr) {
        while (reported < jobs.size() &&
               batch.job_tasks_left[reported].load(std::memory_order_acquire) == 0) {
          CountTally result;
          result.count = batch.job_count[reported].value();
          result.seconds =
              static_cast<double>(batch.job_nanoseconds[reported].load(std::memory_order_relaxed)) * 1e-9;
          result.walked_b = batch.job_walked_b[reported].load(std::memory_order_relaxed);
          result.pair_steps = batch.job_pair_steps[reported].load(std::memory_order_relaxed);
          observer->job_done(observer->context, jobs[reported], result);
          ++reported;
        }
      }
      if (observer->progress != nullptr) {
        const std::int64_t units =
            done && !batch.stop.load() ? scope_units : batch.done_units.load(std::memory_order_relaxed);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        observer->progress(observer->context, units, scope_units, seconds, done);
      }
    } catch (...) {
      heard = false;
      fail_batch(batch, std::current_exception());
    }
  }
  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.batch = nullptr;
  }

  if (batch.failure != nullptr) std::rethrow_exception(batch.failure);
  // A stop request seen by no thread (the last task ended first) still
  // stops the count: its caller asked for no result.
  if (stop_requested(batch)) throw interrupted();
  std::vector<int128> counts(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) counts[j] = batch.job_count[j].value();
  if (observer != nullptr && observer->threads_done != nullptr) {
    std::vector<double> busy(batch.thread_nanoseconds.size());
    for (std::size_t t = 0; t < busy.size(); ++t) busy[t] = static_cast<double>(batch.thread_nanoseconds[t]) * 1e-9;
    observer->threads_done(observer->context, busy, batch.thread_tasks);
  }
  return counts;
}

}  // namespace

std::vector<int128> count_tuple_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                       const CountObserver* observer, const PlanShape& shape,
                                       const CountControl& control) {
  const Clock::time_point start = Clock::now();
  PlanProgress planning;
  planning.stop = control.stop;
  WorkPlan plan;
  try {
    plan = plan_work(jobs, shape, std::max<std::int32_t>(1, team.thread_count()), &planning);
  } catch (const CountStopped&) {
    throw interrupted();
  }
  if (observer != nullptr && observer->planned != nullptr) {
    observer->planned(observer->context, static_cast<std::int64_t>(plan.tasks.size()),
                      std::chrono::duration<double>(Clock::now() - start).count());
  }
  return count_batch(team, jobs, plan, observer, nullptr, control, start);
}

std::vector<int128> count_planned_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                         const WorkPlan& plan, const CountObserver* observer,
                                         TaskLedger* ledger, const CountControl& control) {
  return count_batch(team, jobs, plan, observer, ledger, control, Clock::now());
}

int128 count_rough_tuples(CountingTeam& team, int128 y, std::int32_t k,
                            const CountObserver* observer, const CountControl& control) {
  return count_tuple_jobs(team, {{y, k, 0}}, observer, PlanShape(), control).front();
}

}  // namespace roughpi
