// The team's threads and one batch. The caller plans the batch, hands it to
// the threads and then only watches: it wakes about ten times a second (or
// when the last thread is done) to report finished jobs in order and the
// share of the work done. All results are read after the last thread has
// left the batch under the mutex, so they are complete.
#include "tuples/counting_team.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>

#include "support/platform.h"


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

  void add(wide_int x) {
    const auto u = static_cast<unsigned __int128>(x);
    const auto x_low = static_cast<std::uint64_t>(u);
    const std::uint64_t before = low.fetch_add(x_low, std::memory_order_relaxed);
    const std::uint64_t carry = before + x_low < before ? 1 : 0;
    high.fetch_add(static_cast<std::uint64_t>(u >> 64) + carry, std::memory_order_relaxed);
  }
  wide_int value() const {
    const auto u = (static_cast<unsigned __int128>(high.load(std::memory_order_relaxed)) << 64) |
                   low.load(std::memory_order_relaxed);
    return static_cast<wide_int>(u);
  }
};

}  // namespace

// One batch: the plan and what the threads write while running it.
struct CountBatch {
  const WorkPlan* plan = nullptr;
  TaskLedger* ledger = nullptr;  // null: count every task, record none
  std::atomic<bool> stop{false};  // the ledger could not record a task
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

void run_batch(CountBatch& batch, std::size_t thread_index) {
  const std::vector<CountTask>& tasks = batch.plan->tasks;
  TupleCountState state{};  // this thread's working record
  std::int64_t busy = 0, taken = 0;
  for (;;) {
    if (batch.stop.load(std::memory_order_relaxed)) break;
    const std::size_t i = batch.next_task.fetch_add(1, std::memory_order_relaxed);
    if (i >= tasks.size()) break;
    if (batch.ledger != nullptr && batch.ledger->state[i] != TaskState::to_count) continue;
    const CountTask& task = tasks[i];
    const std::int64_t walked_before = state.walked_b, steps_before = state.pair_steps;
    const Clock::time_point start = Clock::now();
    const wide_int count = run_count_task(task, state);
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
      const TaskResult result{count, static_cast<double>(spent) * 1e-9, state.walked_b - walked_before,
                              state.pair_steps - steps_before};
      if (!batch.ledger->task_done(batch.ledger->context, i, result)) batch.stop.store(true);
    }
    // Release: whoever sees the job's last task done also sees its count.
    batch.job_tasks_left[task.job].fetch_sub(1, std::memory_order_release);
  }
  batch.thread_nanoseconds[thread_index] = busy;
  batch.thread_tasks[thread_index] = taken;
}

// `seen` is the last batch handed out before the thread started.
void work(CountingTeam* team, std::size_t thread_index, std::uint64_t seen) {
  for (;;) {
    CountBatch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(team->mutex);
      team->wake.wait(lock, [&] { return team->stopping || team->generation != seen; });
      if (team->stopping) return;
      seen = team->generation;
      batch = team->batch;
    }
    run_batch(*batch, thread_index);
    std::lock_guard<std::mutex> lock(team->mutex);
    if (--team->running == 0) team->finished.notify_all();
  }
}

}  // namespace

CountingTeam::~CountingTeam() { stop_counting_team(*this); }

std::int32_t available_cpus() {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(usable_cpu_count(), 1, max_counting_threads));
}

bool start_counting_team(CountingTeam& team, std::int32_t threads, std::string& problem) {
  stop_counting_team(team);
  team.stopping = false;
  team.threads.reserve(static_cast<std::size_t>(threads));
  for (std::int32_t t = 0; t < threads; ++t) {
    try {
      team.threads.emplace_back(work, &team, static_cast<std::size_t>(t), team.generation);
    } catch (const std::system_error& error) {
      problem = "cannot start counting thread " + std::to_string(t + 1) + " of " +
                std::to_string(threads) + ": " + error.code().message();
      stop_counting_team(team);
      return false;
    }
  }
  return true;
}

void stop_counting_team(CountingTeam& team) {
  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.stopping = true;
  }
  team.wake.notify_all();
  for (std::thread& thread : team.threads) thread.join();
  team.threads.clear();
}

namespace {

std::vector<wide_int> count_batch(CountingTeam& team, const std::vector<TupleJob>& jobs, const WorkPlan& plan,
                                  const CountObserver* observer, TaskLedger* ledger, Clock::time_point start) {
  const std::size_t threads = team.threads.size();

  CountBatch batch;
  batch.plan = &plan;
  batch.ledger = ledger;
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
      const TaskResult& result = ledger->results[i];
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
  if (threads == 0) run_batch(batch, 0);  // a team never started: count here

  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.batch = &batch;
    team.running = static_cast<std::int32_t>(threads);
    ++team.generation;
  }
  team.wake.notify_all();

  // Watch until the last thread is done: jobs in order, then the share.
  std::size_t reported = 0;
  for (bool done = false; !done;) {
    {
      std::unique_lock<std::mutex> lock(team.mutex);
      done = team.finished.wait_for(lock, watch_interval, [&] { return team.running == 0; });
    }
    if (observer == nullptr) continue;
    if (observer->job_done != nullptr) {
      while (reported < jobs.size() &&
             batch.job_tasks_left[reported].load(std::memory_order_acquire) == 0) {
        TupleJobResult result;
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
  }
  {
    std::lock_guard<std::mutex> lock(team.mutex);
    team.batch = nullptr;
  }

  std::vector<wide_int> counts(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) counts[j] = batch.job_count[j].value();
  if (observer != nullptr && observer->threads_done != nullptr) {
    std::vector<double> busy(batch.thread_nanoseconds.size());
    for (std::size_t t = 0; t < busy.size(); ++t) busy[t] = static_cast<double>(batch.thread_nanoseconds[t]) * 1e-9;
    observer->threads_done(observer->context, busy, batch.thread_tasks);
  }
  return counts;
}

}  // namespace

std::vector<wide_int> count_tuple_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                       const CountObserver* observer, const PlanShape& shape) {
  const Clock::time_point start = Clock::now();
  const WorkPlan plan = plan_work(jobs, shape, std::max<std::int32_t>(1, static_cast<std::int32_t>(team.threads.size())));
  if (observer != nullptr && observer->planned != nullptr) {
    observer->planned(observer->context, static_cast<std::int64_t>(plan.tasks.size()),
                      std::chrono::duration<double>(Clock::now() - start).count());
  }
  return count_batch(team, jobs, plan, observer, nullptr, start);
}

std::vector<wide_int> count_planned_jobs(CountingTeam& team, const std::vector<TupleJob>& jobs,
                                         const WorkPlan& plan, const CountObserver* observer,
                                         TaskLedger* ledger) {
  return count_batch(team, jobs, plan, observer, ledger, Clock::now());
}

wide_int count_rough_tuples(CountingTeam& team, wide_int y, std::int32_t k,
                            const CountObserver* observer) {
  return count_tuple_jobs(team, {{y, k, 0}}, observer).front();
}

}  // namespace roughpi
