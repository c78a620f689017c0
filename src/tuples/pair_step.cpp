// The pair step. With W the weight and R the multiplicity of v = factor, the
// number of orderings of a completed tuple relative to W depends only on which
// of b and c equal v:
//   b = c = v:      W / ((R + 1)(R + 2))   (one pair: v * v <= m)
//   b = v < c:      W / (R + 1)            (rough c in (v, m / v])
//   v < b = c:      W / 2                  (rough b in (v, s])
//   v < b < c:      W                      (the walk)
// Each quotient is a multinomial coefficient of k, so every division is exact.
// With m < 2^63 the closed forms fit 64 bits for every y up to 10^22: a count
// of about 0.172 m / 23 rough numbers at most, times a weight of at most k!,
// with m also at most y / 23^(k - 2), stays below 2^61 for every k (the
// largest at k = 4). The walk's sum times its weight does not (weight 6 in
// D_3 with m near 2^63): it is added in 128 bits.
// The pair root s = floor(sqrt(m)) is the exact integer root: the double root
// exceeds it just below squares from m = 67108865^2 - 1 on.
#include "tuples/pair_step.h"

#include "device/device_walk.h"
#include "support/integer_root.h"
#include "walk/pair_walk.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/rough_residues.h"

namespace roughpi {

namespace {

// W / (R + 1) and W / ((R + 1)(R + 2)). R is 0 (two-factor tuples) or 1 for
// nearly every pair step, and those cases divide by constants, which compile
// to multiplications: two 64-bit divisions fewer per pair step.
struct PairWeights {
  std::int64_t first_repeated;  // W / (R + 1): b = v < c
  std::int64_t all_repeated;    // W / ((R + 1)(R + 2)): b = c = v
};

inline __attribute__((always_inline)) PairWeights pair_weights(std::int64_t w, std::int64_t r) {
  switch (r) {
    case 0:
      return {w, w / 2};
    case 1:
      return {w / 2, w / 6};
    default:
      return {w / (r + 1), w / ((r + 2) * (r + 1))};
  }
}

void flush_run(TupleCountState& state, PairWalkQueue::Run& run) {
  if (run.size == 0) return;
  state.total += int128{run.weight} * (pair_walk_rank_sum_stream(*state.walk, run.walks, run.size) - run.offset);
  run.size = 0;
  run.offset = 0;
}

void queue_walk_slow(TupleCountState& state, PairWalkQueue& queue, const QueuedWalk& walk,
                     std::int64_t offset) {
  const std::int64_t w = state.weight;
  PairWalkQueue::Run* run = nullptr;
  for (PairWalkQueue::Run& r : queue.runs) {
    if (r.size > 0 && r.weight == w) {
      run = &r;
      break;
    }
  }
  if (run == nullptr) {
    // An empty run, or else the fullest one, flushed.
    run = &queue.runs[0];
    for (PairWalkQueue::Run& r : queue.runs) {
      if (r.size == 0 || (run->size > 0 && r.size > run->size)) run = &r;
      if (r.size == 0) break;
    }
    flush_run(state, *run);
    run->weight = w;
  }
  queue.last_run = static_cast<int>(run - queue.runs);
  run->walks[run->size++] = walk;
  run->offset += offset;
  if (run->size == max_stream_walks) flush_run(state, *run);
}

// A level's pair steps nearly all have one weight: the walk joins the run it
// joined last time, unless that run has another weight or is empty or full.
// The fields are written one by one: a walk built on the stack and copied
// would be read back by wider loads than its stores, which the CPU cannot
// forward.
inline __attribute__((always_inline)) void queue_walk(TupleCountState& state,
                                                      PairWalkQueue& queue, double m, double base,
                                                      std::int32_t index, std::int32_t count,
                                                      std::int64_t offset) {
  PairWalkQueue::Run& run = queue.runs[queue.last_run];
  if (__builtin_expect(run.weight == state.weight && run.size > 0 &&
                           run.size < max_stream_walks - 1,
                       1)) {
    QueuedWalk& walk = run.walks[run.size++];
    walk.m = m;
    walk.base = base;
    walk.index = index;
    walk.count = count;
    run.offset += offset;
    return;
  }
  queue_walk_slow(state, queue, {m, base, index, count}, offset);
}

// The pair step's body, built twice (below): with POPCNT and without it, where
// each rank costs a library call instead of an instruction. With a queue that
// is enabled, a walk that can stream is queued instead of run.
inline __attribute__((always_inline)) void pair_step(TupleCountState& state, std::int64_t m,
                                                     PairWalkQueue* queue = nullptr) {
  const std::int64_t v = state.factor;
  const std::int64_t w = state.weight;
  const std::int64_t s = integer_sqrt(m);
  const PairWeights weights = pair_weights(w, state.multiplicity);

  const std::int64_t t3 = weights.all_repeated;
  ++state.pair_steps;
  if (state.walk->method == WalkMethod::literal && state.device == nullptr) {
    const std::int64_t t1 = (count_rough_in_range(v, m / v) - 1) * weights.first_repeated;
    const std::int64_t walked = count_rough_in_range(v, s) - 1;  // the rough b in (v, s]
    state.total += t1 + walked * (w / 2) + t3;
    state.total += int128{w} * pair_walk_sum(*state.walk, m, v, s);
    if (walked > 0) state.walked_b += walked;
    return;
  }
  // The fast walks count through the compact rank, which stays in cache, and
  // so do the counts here (no misses in rough_prefix). The rough b in (v, s]
  // that T2 counts are exactly the walk's: the walk takes their number and
  // R(v) from here.
  const std::int64_t rank_v = compact_rank(v);
  const std::int64_t above_v = compact_rank(m / v + 1) - rank_v - 1;
  const std::int64_t up_to_root = compact_rank(s + 1) - rank_v - 1;
  state.total += above_v * weights.first_repeated + up_to_root * (w / 2) + t3;
  if (up_to_root <= 0) return;
  state.walked_b += up_to_root;
  if (state.device != nullptr) {
    state.device->add_walk(w, m, rank_v, up_to_root);
    return;
  }
  if (queue != nullptr && state.walk->stream != nullptr && m < (std::int64_t{1} << 53) &&
      up_to_root <= max_stream_walk_count) {
    const QueuedWalk walk = queued_walk(m, v, rank_v, up_to_root);
    queue_walk(state, *queue, walk.m, walk.base, walk.index, walk.count,
               queued_walk_offset(rank_v, up_to_root));
    return;
  }
  state.total += int128{w} * pair_walk_sum(*state.walk, m, v, s, rank_v, up_to_root);
}

inline __attribute__((always_inline)) void pair_step_piece(TupleCountState& state, std::int64_t m,
                                                            std::int64_t after, std::int64_t last,
                                                            bool closed_forms) {
  const std::int64_t v = state.factor;
  const std::int64_t w = state.weight;
  if (closed_forms) {
    ++state.pair_steps;  // the piece with the closed forms stands for the whole step
    const PairWeights weights = pair_weights(w, state.multiplicity);
    const std::int64_t s = integer_sqrt(m);
    const std::int64_t t1 = (count_rough_in_range(v, m / v) - 1) * weights.first_repeated;
    const std::int64_t t2 = (count_rough_in_range(v, s) - 1) * (w / 2);
    state.total += t1 + t2 + weights.all_repeated;
  }
  const std::int64_t rank_after = compact_rank(after);
  const std::int64_t count = compact_rank(last + 1) - rank_after - 1;
  if (count <= 0) return;
  state.walked_b += count;
  if (state.device != nullptr) {
    state.device->add_walk(w, m, rank_after, count);
    return;
  }
  state.total += int128{w} * pair_walk_sum(*state.walk, m, after, last, rank_after, count);
}

// The pair step past 2^63 - 1: the closed forms as above, with the range
// count to m / v in 128 bits, and the scalar 128-bit walk over (after, last].
// Its tallies as the 64-bit step's: one pair step with the closed forms, the
// rough b in (after, last] walked.
void pair_step_wide(TupleCountState& state, int128 m, std::int64_t after, std::int64_t last,
                    bool closed_forms) {
  const std::int64_t v = state.factor;
  const std::int64_t w = state.weight;
  if (closed_forms) {
    ++state.pair_steps;  // the piece with the closed forms stands for the whole step
    const PairWeights weights = pair_weights(w, state.multiplicity);
    const std::int64_t rank_v = compact_rank(v);
    const int128 above_v = compact_rank_wide(m / v + 1) - rank_v - 1;
    const std::int64_t up_to_root = compact_rank(integer_sqrt_wide(m) + 1) - rank_v - 1;
    state.total += above_v * weights.first_repeated + int128{up_to_root} * (w / 2) +
                   weights.all_repeated;
  }
  if (last <= after) return;
  const std::int64_t count = compact_rank(last + 1) - compact_rank(after) - 1;
  if (count <= 0) return;
  state.walked_b += count;
  state.total += int128{w} * pair_walk_sum_wide(m, after, last);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void pair_step_popcnt(TupleCountState& state, std::int64_t m) {
  pair_step(state, m);
}
__attribute__((target("popcnt"))) void pair_step_queued_popcnt(TupleCountState& state,
                                                               PairWalkQueue& queue) {
  pair_step(state, state.bound / state.factor, &queue);
}
__attribute__((target("popcnt"))) void pair_step_bound_queued_popcnt(TupleCountState& state,
                                                                     std::int64_t m,
                                                                     PairWalkQueue& queue) {
  pair_step(state, m, &queue);
}
__attribute__((target("popcnt"))) void pair_step_piece_popcnt(TupleCountState& state,
                                                             std::int64_t m, std::int64_t after,
                                                             std::int64_t last, bool closed_forms) {
  pair_step_piece(state, m, after, last, closed_forms);
}
// Chosen by the CPU check at start-up (a load-time choice by ifunc would run
// before a sanitizer's runtime is ready).
const bool use_popcnt = cpu_has_popcnt();
#else
void pair_step_popcnt(TupleCountState& state, std::int64_t m) { pair_step(state, m); }
void pair_step_queued_popcnt(TupleCountState& state, PairWalkQueue& queue) {
  pair_step(state, state.bound / state.factor, &queue);
}
void pair_step_bound_queued_popcnt(TupleCountState& state, std::int64_t m, PairWalkQueue& queue) {
  pair_step(state, m, &queue);
}
void pair_step_piece_popcnt(TupleCountState& state, std::int64_t m, std::int64_t after,
                            std::int64_t last, bool closed_forms) {
  pair_step_piece(state, m, after, last, closed_forms);
}
const bool use_popcnt = true;
#endif

}  // namespace

void count_last_pair(TupleCountState& state) { count_last_pair(state, state.bound / state.factor); }

void count_last_pair(TupleCountState& state, std::int64_t m) {
  if (use_popcnt) {
    pair_step_popcnt(state, m);
  } else {
    pair_step(state, m);
  }
}

void count_last_pair(TupleCountState& state, PairWalkQueue& queue) {
  if (use_popcnt) {
    pair_step_queued_popcnt(state, queue);
  } else {
    pair_step(state, state.bound / state.factor, &queue);
  }
}

namespace {

// The first way in with the pair bound handed over and a queue.
void count_last_pair(TupleCountState& state, std::int64_t m, PairWalkQueue& queue) {
  if (use_popcnt) {
    pair_step_bound_queued_popcnt(state, m, queue);
  } else {
    pair_step(state, m, &queue);
  }
}

}  // namespace

void count_last_pair_wide(TupleCountState& state, int128 m) {
  if (fits_int64(m)) {
    count_last_pair(state, static_cast<std::int64_t>(m));
  } else {
    pair_step_wide(state, m, state.factor, integer_sqrt_wide(m), true);
  }
}

void count_last_pair_wide(TupleCountState& state, int128 m, PairWalkQueue& queue) {
  if (fits_int64(m)) {
    count_last_pair(state, static_cast<std::int64_t>(m), queue);
  } else {
    pair_step_wide(state, m, state.factor, integer_sqrt_wide(m), true);
  }
}

void count_last_pairs(TupleCountState& state, std::int64_t n, RoughWalk first, std::int64_t count,
                      PairWalkQueue& queue) {
  if (count <= 0) return;
  // A deep level's run goes to the device whole: its closed forms and its
  // short walks (the feeding thread's cost per pair step is one store).
  if (state.device != nullptr && DeviceWalker::takes_pair_steps(n, first.value)) {
    const std::int64_t rank_first = (first.value / wheel_modulus_value) * wheel_residue_count_value + first.index;
    state.device->add_pair_steps(state.weight, n, rank_first, count);
    state.pair_steps += count;
    return;
  }
  if (state.walk->stream == nullptr || state.walk->pair_bounds == nullptr || n >= pair_bounds_limit) {
    for (RoughWalk walk = first; count > 0; --count, rough_walk_step(walk)) {
      state.factor = walk.value;
      state.bound = n;
      count_last_pair(state, queue);
    }
    return;
  }
  // Multiplicity 1: the closed forms weigh W / 2 (b = v < c and v < b = c)
  // and W / 6 (b = c = v, which every factor of a three-factor level has:
  // v^3 <= n).
  const std::int64_t w = state.weight;
  PairBounds bounds;
  std::int64_t base = first.value - rough_residues[first.index];
  std::int32_t index = first.index;
  // R(v) = periods * phi + the rough index of v, one more for each next v.
  std::int64_t rank_v = (first.value / wheel_modulus_value) * wheel_residue_count_value + index;
  state.pair_steps += count;
  while (count > 0) {
    const std::int64_t chunk = count < max_pair_bounds ? count : max_pair_bounds;
    compute_pair_bounds(*state.walk, n, base, index, chunk, bounds);
    std::int64_t closed = 0;  // the counts of T1 and T2 together, weighed W / 2
    for (std::int64_t l = 0; l < chunk; ++l, ++rank_v) {
      // base and index move on to the rough number after v, where v's walk
      // begins (and, after the chunk's last v, the next chunk's first v).
      if (++index == wheel_residue_count_value) {
        index = 0;
        base += wheel_modulus_value;
      }
      const std::int64_t above_v = bounds.rank_above_quotient[l] - rank_v - 1;
      const std::int64_t up_to_root = bounds.rank_above_root[l] - rank_v - 1;
      closed += above_v + up_to_root;
      if (up_to_root <= 0) continue;
      state.walked_b += up_to_root;
      if (state.device != nullptr) {
        state.device->add_walk(w, bounds.m[l], rank_v, up_to_root);
      } else if (up_to_root <= max_stream_walk_count) {
        queue_walk(state, queue, static_cast<double>(bounds.m[l]), static_cast<double>(base), index,
                   static_cast<std::int32_t>(up_to_root), queued_walk_offset(rank_v, up_to_root));
      } else {
        state.total += int128{w} * pair_walk_sum(*state.walk, bounds.m[l], bounds.v[l], bounds.root[l],
                                                   rank_v, up_to_root);
      }
    }
    state.total += int128{w / 2} * closed + int128{w / 6} * chunk;
    count -= chunk;
  }
}

void flush_pair_walks(TupleCountState& state, PairWalkQueue& queue) {
  for (PairWalkQueue::Run& run : queue.runs) flush_run(state, run);
}

namespace {

// A piece with a pair bound below 2^63.
void count_last_pair_piece(TupleCountState& state, std::int64_t m, std::int64_t after,
                           std::int64_t last, bool closed_forms) {
  if (use_popcnt) {
    pair_step_piece_popcnt(state, m, after, last, closed_forms);
  } else {
    pair_step_piece(state, m, after, last, closed_forms);
  }
}

}  // namespace

void count_last_pair_piece_wide(TupleCountState& state, int128 m, std::int64_t after,
                                std::int64_t last, bool closed_forms) {
  if (fits_int64(m)) {
    count_last_pair_piece(state, static_cast<std::int64_t>(m), after, last, closed_forms);
  } else {
    pair_step_wide(state, m, after, last, closed_forms);
  }
}

}  // namespace roughpi
