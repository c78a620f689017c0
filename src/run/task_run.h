// The library's side of a plan (roughpi/plan.hpp): running one task with a
// working record. The plan's estimates are exact for pair steps and a
// formula for whole three-factor levels (their values spread evenly, ranks
// growing like the density of rough numbers times the root). Bounds are
// 128-bit where they pass 2^63 (the top of counts from y = 2^63 on) and
// 64-bit below; units stay 64-bit (the walked b of pi(10^22) are far below
// 2^63).
#pragma once

#include "run/plan.h"
#include "tuples/pair_step.h"

namespace roughpi {

// Runs one task with `state` as its working record and returns its part of
// its job's count.
int128 run_count_task(const CountTask& task, TupleCountState& state);

}  // namespace roughpi
