// The factor levels place every factor of a non-decreasing tuple but the last
// two. A level with bound n and j factors still to place tries the rough v
// from its start value a upward while v <= floor(n^(1/j)) (v^j <= n: the
// smallest completion, j copies of v, still fits). Trying a again extends its
// run (multiplicity R + 1, weight W / (R + 1)); a larger value starts a run
// of its own (multiplicity 1, weight W). Bounds pass down as floor(n / v),
// which equals floor(y / product) since floor(floor(n/u)/v) = floor(n/(uv)).
// Cost: one integer root per call; one pair step (three-factor level) or one
// division and a call of the level below (deep level) per value tried.
// A bound past 2^63 - 1 (the top levels of counts from y = 2^63 on) goes to
// the levels named _wide: 128-bit bounds, one 128-bit division per value, and
// each value's level below or pair step in 64 bits as soon as its bound fits.
#pragma once

#include <cstdint>

#include "tuples/pair_step.h"

namespace roughpi {

// Three factors left: runs the pair step for each value it tries, adding to
// state.total. Preconditions: a rough, a^3 <= n, W and R as described above.
void count_three_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r);

// j >= 4 factors left: calls the level below for each value it tries.
void count_deep_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                      std::int64_t r, std::int32_t j);

// The same, with the walks of the pair steps queued on `queue` (see
// pair_step.h): state.total is complete only once the queue is flushed.
void count_three_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, PairWalkQueue& queue);
void count_deep_level(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                      std::int64_t r, std::int32_t j, PairWalkQueue& queue);

// A slice of the level (n, a, W, R, j), j >= 3, for splitting a count among
// threads: only the rough values v with first <= v <= last are tried, each
// with the weight and multiplicity the whole level gives it, and the level
// below (or the pair step) runs whole for each. `first` must be rough and
// a <= first, last <= floor(n^(1/j)). Slices that cover a..floor(n^(1/j))
// add up to exactly what the whole level adds.
void count_level_slice(TupleCountState& state, std::int64_t n, std::int64_t a, std::int64_t w,
                       std::int64_t r, std::int32_t j, std::int64_t first, std::int64_t last);

// The same levels and slices for any bound n < 2^125; a bound below 2^63
// runs the 64-bit levels above.
void count_three_level_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                            std::int64_t r, PairWalkQueue& queue);
void count_deep_level_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                           std::int64_t r, std::int32_t j, PairWalkQueue& queue);
void count_level_slice_wide(TupleCountState& state, int128 n, std::int64_t a, std::int64_t w,
                            std::int64_t r, std::int32_t j, std::int64_t first, std::int64_t last);

}  // namespace roughpi
