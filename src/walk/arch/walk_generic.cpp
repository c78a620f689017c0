// The walks of a 64-bit CPU with no vector walk of its own (RISC-V, POWER,
// ...): the scalar literal and compact walks, which every CPU runs.
#include "walk/walk_arch.h"

namespace roughpi::walk_detail {

bool arch_cpu_runs(WalkMethod method) {
  return method == WalkMethod::literal || method == WalkMethod::compact;
}

bool arch_has(WalkMethod method) { return arch_cpu_runs(method); }

const char* arch_needs(WalkMethod) { return ""; }

WalkMethod arch_best(WalkMethod last, const char*&) { return last; }

void arch_prepare(WalkMethod) {}

RankedWalk arch_vector_walk(WalkMethod) { return nullptr; }

StreamSum arch_stream(WalkMethod) { return nullptr; }

PairBoundsFunction arch_pair_bounds(WalkMethod) { return nullptr; }

}  // namespace roughpi::walk_detail
