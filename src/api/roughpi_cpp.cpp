// The C++ API (roughpi.hpp) over the plan and the team. Each count runs on
// a thread of its own (which plans and watches the team's threads) while the
// calling thread waits in steps of a tenth of a second: there it calls the
// progress callback and hands a stop request on, so that a count is stopped
// within about a second at any x, planning included, and the callback runs
// on the caller's thread. A stop seen before the count has finished stops
// it, one set before the call too; a finished count stands, so a stop asked
// for by the last progress call (at 1.0) comes too late to matter. Tasks are
// capped at 2^30 units (about half a second of the fastest walk) so that a
// stop is seen between them soon enough; the counts do not depend on the
// cut. Cost beside the count: one thread start and the team's start per
// call.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "roughpi.h"  // ROUGHPI_VERSION
#include "roughpi.hpp"
#include "run/plan.h"
#include "primes/prime_count_jobs.h"
#include "run/counting_team.h"


namespace roughpi {

namespace {

std::atomic<int> default_threads{0};  // 0: the CPUs the process may use

constexpr std::int64_t max_api_task_units = std::int64_t{1} << 30;

// What the counting thread reports to the waiting caller.
struct Watched {
  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false;
  std::exception_ptr failure;
  std::atomic<std::int64_t> done{0}, total{0};
};

void note_progress(void* context, std::int64_t done, std::int64_t total, double, bool) {
  auto& watched = *static_cast<Watched*>(context);
  watched.total.store(total, std::memory_order_relaxed);
  watched.done.store(done, std::memory_order_relaxed);
}

int thread_count(const CountOptions& options) {
  if (options.threads < 0 || options.threads > max_counting_threads) {
    throw error("threads must be 1.." + std::to_string(max_counting_threads) + " (or 0 for the default), not " +
                std::to_string(options.threads));
  }
  return options.threads != 0 ? options.threads : threads();
}

// Runs count(team, observer, control) -> the jobs' counts on a counting
// thread, watched from here.
template <class Count>
std::vector<int128> run_watched(const CountOptions& options, Count&& count) {
  const int threads = thread_count(options);
  if (!walk_method_available(options.walk)) {
    throw error(std::string("this CPU cannot run the walk '") + walk_method_name(options.walk) + "'");
  }
  Watched watched;
  std::atomic<bool> stop{false};
  std::vector<int128> counts;
  const auto run = [&] {
    try {
      CountingTeam team;
      std::string problem;
      if (!start_counting_team(team, threads, problem)) throw error(problem);
      CountObserver observer;
      observer.context = &watched;
      observer.progress = note_progress;
      counts = count(team, observer, CountControl{options.walk, &stop});
    } catch (...) {
      watched.failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(watched.mutex);
    watched.finished = true;
    watched.finished_signal.notify_all();
  };
  std::thread counter;
  try {
    counter = std::thread(run);
  } catch (const std::system_error& e) {
    throw error("cannot start the thread of the count: " + e.code().message());
  }
  std::exception_ptr caller_failure;
  double shown = 0;
  for (;;) {
    bool finished;
    {
      std::unique_lock<std::mutex> lock(watched.mutex);
      finished = watched.finished_signal.wait_for(lock, std::chrono::milliseconds(100),
                                                  [&] { return watched.finished; });
    }
    if (finished) break;
    if (caller_failure != nullptr) continue;
    try {
      if (options.stop != nullptr && options.stop->load()) throw interrupted();
      if (options.progress) {
        const std::int64_t total = watched.total.load(std::memory_order_relaxed);
        const std::int64_t done = watched.done.load(std::memory_order_relaxed);
        const double share = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0;
        shown = std::max(shown, share);
        options.progress(shown);
      }
    } catch (...) {
      caller_failure = std::current_exception();
      stop.store(true);
    }
  }
  counter.join();
  if (caller_failure != nullptr) std::rethrow_exception(caller_failure);
  if (watched.failure != nullptr) std::rethrow_exception(watched.failure);
  if (options.progress) {
    try {
      options.progress(1.0);
    } catch (const interrupted&) {
      // A stop request after the end: the finished count is returned. Any
      // other exception is the callback's own failure and is thrown on.
    }
  }
  return counts;
}

PlanShape api_shape() {
  PlanShape shape;
  shape.max_task_units = max_api_task_units;
  return shape;
}

void check_tuple_length(int k) {
  if (k < 1) throw error("tuple length '" + std::to_string(k) + "' is less than 1");
}

// A stop set before the call stops every count, the ones with nothing to
// count too, as it would a count that had started.
void check_not_stopped(const CountOptions& options) {
  if (options.stop != nullptr && options.stop->load()) throw interrupted();
}

}  // namespace

int128 pi(int128 x, const CountOptions& options) {
  check_count_input(x);
  check_not_stopped(options);
  const std::vector<TupleJob> jobs = prime_count_jobs(x);
  const std::vector<int128> counts =
      run_watched(options, [&](CountingTeam& team, const CountObserver& observer, const CountControl& control) {
        return count_tuple_jobs(team, jobs, &observer, api_shape(), control);
      });
  return prime_count_of_jobs(x, jobs, counts);
}

int128 tuple_count(int128 y, int k, const CountOptions& options) {
  check_count_input(y);
  check_tuple_length(k);
  check_not_stopped(options);
  if (!rough_tuples_exist(y, k)) return 0;
  const std::vector<TupleJob> jobs{{y, k, 0}};
  return run_watched(options, [&](CountingTeam& team, const CountObserver& observer, const CountControl& control) {
           return count_tuple_jobs(team, jobs, &observer, api_shape(), control);
         }).front();
}

std::vector<int128> tuple_counts(int128 y, const CountOptions& options) {
  check_count_input(y);
  check_not_stopped(options);
  std::vector<TupleJob> jobs;
  for (std::int32_t k = 1; rough_tuples_exist(y, k); ++k) jobs.push_back({y, k, 0});
  if (jobs.empty()) return {};
  return run_watched(options, [&](CountingTeam& team, const CountObserver& observer, const CountControl& control) {
    return count_tuple_jobs(team, jobs, &observer, api_shape(), control);
  });
}

void set_threads(int threads) {
  if (threads < 0 || threads > max_counting_threads) {
    throw error("threads must be 1.." + std::to_string(max_counting_threads) + " (or 0 for the default), not " +
                std::to_string(threads));
  }
  default_threads.store(threads);
}

int threads() {
  const int chosen = default_threads.load();
  return chosen != 0 ? chosen : available_cpus();
}

const char* version() { return ROUGHPI_VERSION; }

}  // namespace roughpi
