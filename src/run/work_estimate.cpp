// The estimate of a count's time (roughpi/estimate.hpp). The paces come from fixed
// pieces of work run through the count's own code (count_last_pairs for a
// level's pair steps, count_three_level for level calls, pair pieces for long
// walks), each piece's work taken from the same tally that prices the plans;
// the short walks' two paces (per walk, per b) are solved from two runs of
// walks of very different lengths. A task's seconds are its tally at these
// paces: a sum over kinds, so the price of a count is fixed by its plan and
// the paces alone. A device's member is timed on the same pieces with its
// walker in the working record: the device sums what it is handed later, so
// a timed round hands over as many pieces as make 20 ms of the device's
// work and then waits for their total, as a task hands over its work and
// waits for its total; each task adds one such wait.
#include "run/work_estimate.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

#include "device/device_walk.h"

#include "tuples/factor_levels.h"
#include "tuples/pair_step.h"
#include "support/integer_root.h"
#include "run/task_tally.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

namespace {

using Clock = std::chrono::steady_clock;

// Long walks are timed up to this class (about 10^5 b); their pace per b
// does not change beyond it.
constexpr int last_timed_class = 18;

struct Paces {
  double pair_step = 0;   // closed forms and ranks, walk or none
  double level_call = 0;  // a level's root and set-up
  double short_walk = 0;  // a walk of at most 1024 b below 2^53, beyond its b
  double short_b = 0;     // a b of such a walk
  double long_b[walk_lanes][last_timed_class + 1] = {};  // a b of a longer walk, by class
  double task_end = 0;    // a task's wait for its device total (0 on the CPU)
};

// The fastest mean over nine rounds of calls of f, 1.5 ms each: short
// enough that some rounds run while nothing else takes the core.
template <class F>
double seconds_per_call(F&& f) {
  f();  // tables and caches warm, as a running count has them
  double best = std::numeric_limits<double>::max();
  for (int round = 0; round < 9; ++round) {
    const Clock::time_point start = Clock::now();
    std::int64_t calls = 0;
    double elapsed = 0;
    do {
      f();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.0015);
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

// The fastest mean per piece over three rounds of k pieces handed to
// `device` and then summed by it (the wait included), k doubled from 1
// until a round takes 20 ms: the device's work, not the feeding thread's
// (which hands over a batch far faster than a device sums it), sets a
// round's length. On the CPU (device null), seconds_per_call.
template <class F>
double seconds_per_piece(F&& piece, DeviceWalker* device) {
  if (device == nullptr) return seconds_per_call(piece);
  const auto round = [&](std::int64_t pieces) {
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < pieces; ++i) piece();
    device->take_total();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  round(1);  // the device's buffers in use, as a running count has them
  std::int64_t pieces = 1;
  double best = round(pieces);
  while (best < 0.02) best = round(pieces *= 2);
  for (int again = 0; again < 2; ++again) best = std::min(best, round(pieces));
  device->take_walked_b();
  return best / static_cast<double>(pieces);
}

struct Timed {
  WorkTally tally;
  double seconds = 0;
};

// A run of pair steps of the three-factor level (n, .) from rough v on.
Timed time_pair_run(const WalkKernels& walk, DeviceWalker* device, std::int64_t n, std::int64_t v,
                    std::int64_t count) {
  Timed t;
  tally_pair_run(t.tally, n, v, count);
  TupleCountState state{};
  state.walk = &walk;
  state.device = device;
  state.weight = 6;
  state.multiplicity = 1;
  PairWalkQueue queue;
  t.seconds = seconds_per_piece(
      [&] {
        count_last_pairs(state, n, rough_walk_start(v), count, queue);
        flush_pair_walks(state, queue);
      },
      device);
  return t;
}

std::int64_t short_walks(const WorkTally& t) {
  std::int64_t walks = 0;
  for (int c = 1; c <= last_short_class; ++c) walks += t.walks[narrow_walk][c];
  return walks;
}

std::int64_t short_b(const WorkTally& t) {
  std::int64_t b = 0;
  for (int c = 1; c <= last_short_class; ++c) b += t.b[narrow_walk][c];
  return b;
}

// The paces of the CPU's walk `walk`, or with `device` those of the thread
// that feeds it.
Paces measure_paces(const WalkKernels& walk, DeviceWalker* device) {
  Paces p;
  constexpr double density = 1658880.0 / 9699690.0;  // of rough numbers
  const std::int64_t v = largest_rough_at_most(20000);

  // Pair steps without walks: v at the level's end, where s < the next b.
  const Timed empty = time_pair_run(walk, device, v * v * v, v, 1024);
  p.pair_step = empty.seconds / static_cast<double>(empty.tally.pair_steps);
  // Walks of about 1000 b and of about 1 to 25 b (a level's last values).
  const auto s = static_cast<std::int64_t>(static_cast<double>(v) + 1000 / density);
  const Timed long_ones = time_pair_run(walk, device, v * s * s, v, 200);
  const std::int64_t tail = largest_rough_at_most(v - 100);
  const Timed short_ones = time_pair_run(walk, device, v * v * v, tail, compact_rank(v + 1) - compact_rank(tail));
  const auto rest = [&](const Timed& t) {
    return std::max(0.0, t.seconds - static_cast<double>(t.tally.pair_steps) * p.pair_step);
  };
  const double walks_l = static_cast<double>(short_walks(long_ones.tally));
  const double b_l = static_cast<double>(short_b(long_ones.tally));
  const double walks_s = static_cast<double>(short_walks(short_ones.tally));
  const double b_s = static_cast<double>(short_b(short_ones.tally));
  const double det = walks_l * b_s - walks_s * b_l;
  if (det != 0) {
    p.short_walk = (rest(long_ones) * b_s - rest(short_ones) * b_l) / det;
    p.short_b = (walks_l * rest(short_ones) - walks_s * rest(long_ones)) / det;
  }
  // Noise can leave one of them below zero: the other then carries both.
  if (det == 0 || p.short_walk < 0) {
    p.short_walk = 0;
    p.short_b = (rest(long_ones) + rest(short_ones)) / std::max(1.0, b_l + b_s);
  } else if (p.short_b < 0) {
    p.short_b = 0;
    p.short_walk = (rest(long_ones) + rest(short_ones)) / std::max(1.0, walks_l + walks_s);
  }

  // Level calls: three-factor levels of one value each, its walk empty.
  {
    constexpr int levels = 256;
    std::int64_t values[levels];
    RoughWalk value = rough_walk_start(v);
    for (std::int64_t& a : values) {
      a = value.value;
      rough_walk_step(value);
    }
    TupleCountState state{};
    state.walk = &walk;
    state.device = device;
    PairWalkQueue queue;
    const double seconds = seconds_per_piece(
        [&] {
          for (const std::int64_t a : values) count_three_level(state, a * a * a, a, 6, 0, queue);
          flush_pair_walks(state, queue);
        },
        device);
    p.level_call = std::max(0.0, seconds / levels - p.pair_step);
  }

  // Long walks: a piece of each length from the middle of a pair step's walk,
  // with a bound of each lane.
  const int128 bounds[walk_lanes] = {int128{1} << 50, int128{1} << 61, int128{1} << 70};
  for (int lane = 0; lane < walk_lanes; ++lane) {
    const int128 m = bounds[lane];
    const std::int64_t after = largest_rough_at_most(integer_sqrt_wide(m) / 2);
    for (int c = last_short_class + 1; c <= last_timed_class; ++c) {
      const std::int64_t length = std::int64_t{3} << (c - 3);
      const std::int64_t last =
          largest_rough_at_most(after + static_cast<std::int64_t>(static_cast<double>(length) / density));
      CountTask piece{m, after, 1, 1, after, last, 0, 0, 2, TaskKind::pair_piece, false};
      const WorkTally work = tally_count_task(piece);
      TupleCountState state{};
      state.walk = &walk;
      state.device = device;
      state.factor = after;
      state.weight = 1;
      state.multiplicity = 1;
      const double seconds =
          seconds_per_piece([&] { count_last_pair_piece_wide(state, m, after, last, false); }, device);
      p.long_b[lane][c] = seconds / static_cast<double>(std::max<std::int64_t>(1, work.walked_b));
    }
  }
  // A task's end: its total waited for, a walk and a pair step handed over
  // (a launch of each kernel and the reading of its sums).
  if (device != nullptr) {
    const std::int64_t rank = compact_rank(v);
    p.task_end = seconds_per_call([&] {
      device->add_walk(1, v * v * v, rank, 1);
      device->add_pair_steps(1, v * v * v, rank, 1);
      device->take_total();
    });
    device->take_walked_b();
  }
  return p;
}

// Measured once per process and walk: every count is priced at the same
// paces.
const Paces& machine_paces(WalkMethod method) {
  constexpr std::size_t methods = sizeof all_walk_methods / sizeof all_walk_methods[0];
  static std::once_flag once[methods];
  static Paces paces[methods];
  const auto m = static_cast<std::size_t>(method);
  std::call_once(once[m], [&] {
    prepare_walk(method);
    paces[m] = measure_paces(walk_kernels(method), nullptr);
  });
  return paces[m];
}

struct DevicePaces {
  std::string name;  // "N (name)"
  Paces paces;
};

// The paces of a device's feeding thread, measured once per process, walk
// and device; the device is let go once they are known.
const DevicePaces& device_paces(WalkMethod method, std::int32_t index) {
  static std::mutex mutex;
  static std::map<std::pair<int, std::int32_t>, DevicePaces> known;
  const std::lock_guard<std::mutex> lock(mutex);
  const std::pair<int, std::int32_t> key{static_cast<int>(method), index};
  if (const auto found = known.find(key); found != known.end()) return found->second;
  prepare_walk(method);
  DeviceWalker device(index);
  DevicePaces measured{device.name(), measure_paces(walk_kernels(method), &device)};
  return known.emplace(key, std::move(measured)).first->second;
}

double task_seconds(const WorkTally& t, const Paces& p) {
  double seconds = p.task_end + static_cast<double>(t.pair_steps) * p.pair_step +
                   static_cast<double>(t.level_calls) * p.level_call;
  for (int lane = 0; lane < walk_lanes; ++lane) {
    for (int c = 1; c < walk_classes; ++c) {
      if (t.b[lane][c] == 0) continue;
      const auto b = static_cast<double>(t.b[lane][c]);
      if (lane == narrow_walk && c <= last_short_class) {
        seconds += static_cast<double>(t.walks[lane][c]) * p.short_walk + b * p.short_b;
      } else {
        seconds += b * p.long_b[lane][std::clamp(c, last_short_class + 1, last_timed_class)];
      }
    }
  }
  return seconds;
}

struct PricedPlan {
  WorkTally total;
  std::vector<double> task_seconds;
  std::vector<double> device_seconds;  // with a device: each task on its member
};

// Tallies and prices every task, the threads taking the next task when free.
PricedPlan price_plan(const WorkPlan& plan, WalkMethod walk, std::int32_t threads,
                      std::atomic<std::int64_t>* units_done, const Paces* device = nullptr) {
  prepare_counting_tables();
  const Paces& paces = machine_paces(walk);
  PricedPlan priced;
  priced.task_seconds.assign(plan.tasks.size(), 0);
  if (device != nullptr) priced.device_seconds.assign(plan.tasks.size(), 0);
  std::atomic<std::size_t> next{0};
  std::mutex merge;
  auto work = [&] {
    WorkTally mine;
    for (std::size_t n; (n = next.fetch_add(1, std::memory_order_relaxed)) < plan.tasks.size();) {
      const WorkTally t = tally_count_task(plan.tasks[n]);
      priced.task_seconds[n] = task_seconds(t, paces);
      if (device != nullptr) priced.device_seconds[n] = task_seconds(t, *device);
      mine.add(t);
      if (units_done != nullptr) units_done->fetch_add(plan.tasks[n].units, std::memory_order_relaxed);
    }
    const std::lock_guard<std::mutex> lock(merge);
    priced.total.add(mine);
  };
  std::vector<std::thread> helpers;
  for (std::int32_t t = 1; t < threads && static_cast<std::size_t>(t) < plan.tasks.size(); ++t) {
    helpers.emplace_back(work);
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return priced;
}

// The wall time of `threads` CPU threads and a device's member taking the
// tasks in plan order, each member the next task when it is free (the
// counting team's rule), a task's time on a member its price there.
double team_seconds(const PricedPlan& priced, std::int32_t threads) {
  using Member = std::pair<double, std::int32_t>;  // free from, index (threads: the device)
  std::priority_queue<Member, std::vector<Member>, std::greater<>> members;
  for (std::int32_t t = 0; t <= threads; ++t) members.emplace(0.0, t);
  double end = 0;
  for (std::size_t n = 0; n < priced.task_seconds.size(); ++n) {
    const auto [free_from, member] = members.top();
    members.pop();
    const double done = free_from + (member == threads ? priced.device_seconds[n] : priced.task_seconds[n]);
    end = std::max(end, done);
    members.emplace(done, member);
  }
  return end;
}

}  // namespace

Estimate estimate_count(const EstimateInput& count, std::int32_t threads, std::atomic<std::int64_t>* units_done) {
  const bool with_device = count.device >= 0;
  const DevicePaces* device = with_device ? &device_paces(count.walk, count.device) : nullptr;
  const PricedPlan priced =
      price_plan(count.plan, count.walk, std::max(threads, 1), units_done, with_device ? &device->paces : nullptr);
  Estimate e;
  e.tasks = static_cast<std::int64_t>(count.plan.tasks.size());
  e.walked_b = priced.total.walked_b;
  e.pair_steps = priced.total.pair_steps;
  if (with_device) {
    e.device = device->name;
    e.seconds = count.plan_seconds + team_seconds(priced, std::max(threads, 0));
    return e;
  }
  double one_thread = 0, longest = 0;
  for (const double seconds : priced.task_seconds) {
    one_thread += seconds;
    longest = std::max(longest, seconds);
  }
  e.seconds = count.plan_seconds + std::max(one_thread / std::max(threads, 1), longest);
  return e;
}

std::vector<std::vector<double>> estimate_task_seconds(const std::vector<EstimateInput>& counts,
                                                       std::int32_t threads) {
  std::vector<std::vector<double>> seconds;
  for (const EstimateInput& count : counts) {
    seconds.push_back(price_plan(count.plan, count.walk, std::max(threads, 1), nullptr).task_seconds);
  }
  return seconds;
}


}  // namespace roughpi
