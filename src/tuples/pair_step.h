// The pair step: the weighted number of ways to choose the last two factors
// (b, c), factor <= b <= c, b * c <= m, of a tuple whose other factors are
// fixed. Three cases (b = c = factor, b = factor < c, factor < b = c) are
// closed forms with one or two range counts; the fourth, factor < b < c,
// walks the rough b up to floor(sqrt(m)) with one range count each:
//   L = sum over rough b, factor < b <= sqrt(m), of (#rough c in [b, m/b]) - 1.
// Cost: O(number of rough b in (factor, sqrt(m)]); this walk is the hottest
// loop of the program. A three-factor level's run of pair steps
// (count_last_pairs) takes the pair bounds, roots and closed-form ranks of
// eight of them at a time where the walk computes them (pair_bounds.h), and
// each one by one otherwise. Pair bounds past 2^63 - 1 (the top of counts from
// y = 2^63 on) take the scalar 128-bit walk: the entries named _wide choose
// by m, once per pair step, and hand every m below 2^63 to the 64-bit one.
#pragma once

#include <atomic>
#include <cstdint>

#include "support/int128.h"
#include "walk/pair_walk.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi {

class DeviceWalker;

// The working record of one tuple count. It belongs to one thread: each
// count, or each piece of a count that a thread takes, has its own, handed
// down by reference. The entry or the three-factor level sets every input
// field before the pair step reads it; `total` is only ever added to between
// the owner's reset and its read. The total is 128-bit: D_2(y) passes 2^63
// already below y = 2^63, and a pair step's walk sum times its weight can
// pass it even where m < 2^63 (weight 6 in D_3 with m near 2^63). The two
// tallies only ever grow: a reader takes the difference over the work it
// wants measured (one add each per pair step, in this thread's own record, so
// they cost no shared write). `walk` is the count's walk; `stop`, if set, is
// looked at once per level value and three-factor level call (count_stopped).
// With `device` set, every walk with m < 2^63 goes to that device instead
// (the closed forms and the walks past 2^63 stay here), and the walks' sum
// joins the total only when the record's owner takes it from the device
// (run_count_task does, at the end of each task).
struct TupleCountState {
  std::int64_t bound;         // product bound for factor and the last two factors
  std::int64_t factor;        // the largest value placed so far (rough, >= 23)
  std::int64_t multiplicity;  // how many placed values equal factor
  std::int64_t weight;        // k! / prod(n(u)!) over the values placed so far
  int128 total;             // running weighted count
  std::int64_t walked_b;      // rough b walked by the pair steps (the walk's length)
  std::int64_t pair_steps;    // pair steps run; a step cut into pieces counts once
  const WalkKernels* walk = &default_walk_kernels();
  const std::atomic<bool>* stop = nullptr;
  DeviceWalker* device = nullptr;
};

// Thrown out of a count whose stop flag is set; the part counted so far is
// lost with it.
struct CountStopped {};

// Throws CountStopped if the count's stop flag is set: one relaxed load,
// between pieces of work far longer than it.
inline void count_stopped(const TupleCountState& state) {
  if (state.stop != nullptr && state.stop->load(std::memory_order_relaxed)) throw CountStopped{};
}

// First way in: the pair bound is state.bound / state.factor.
void count_last_pair(TupleCountState& state);

// Second way in: the pair bound is handed over (two-factor tuples: y itself).
void count_last_pair(TupleCountState& state, std::int64_t pair_bound);

// The walks of many pair steps, queued so that they run back to back as
// streams (see pair_walk.h). A level keeps one for its whole subtree and
// hands it to each pair step, which adds its closed forms at once and queues
// its walk; the walks are added, times their weights, when the queue is
// flushed. A stream has one weight, and a subtree's pair steps have only a
// few, so the queue keeps a run of walks for each of a few weights.
struct PairWalkQueue {
  struct Run {
    std::int64_t weight = 0;
    std::int64_t size = 0;
    std::int64_t offset = 0;  // the sum of its walks' offsets (pair_walk.h)
    QueuedWalk walks[max_stream_walks];
  };
  static constexpr int run_count = 4;
  int last_run = 0;  // the run the last walk joined: nearly always the next one's
  Run runs[run_count];
};

// The first way in, with the walk queued where it can be (otherwise run now).
void count_last_pair(TupleCountState& state, PairWalkQueue& queue);

// The pair steps of `count` consecutive rough factors from `first` on, each
// with the product bound n (its pair bound n / factor), the weight
// state.weight and multiplicity 1: what count_last_pair(state, queue) adds
// for each of them. Where the count's walk computes pair bounds in vectors
// (pair_bounds.h) and n < 2^53, their bounds and ranks come from there.
void count_last_pairs(TupleCountState& state, std::int64_t n, RoughWalk first, std::int64_t count,
                      PairWalkQueue& queue);

// The second way in for any pair bound m < 2^125 (those below 2^63 as above).
void count_last_pair_wide(TupleCountState& state, int128 pair_bound);
void count_last_pair_wide(TupleCountState& state, int128 pair_bound, PairWalkQueue& queue);

// Adds the queued walks, times their weights, to state.total and empties
// the queue. Whoever reads state.total flushes first.
void flush_pair_walks(TupleCountState& state, PairWalkQueue& queue);

// A piece of the pair step with pair bound m, for splitting one long walk
// among threads: the walk over the rough b with after < b <= last only, plus
// the three closed forms if `closed_forms`. `after` must be rough, at least
// state.factor, and last <= floor(sqrt(m)). Pieces (v, u1], (u1, u2], ...,
// (uk, floor(sqrt(m))], one of them with the closed forms, add up to exactly
// what count_last_pair(state, m) adds. Any pair bound m < 2^125.
void count_last_pair_piece_wide(TupleCountState& state, int128 m, std::int64_t after,
                                std::int64_t last, bool closed_forms);

}  // namespace roughpi
