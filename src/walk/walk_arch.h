// What each instruction-set family tells the dispatch (walk_dispatch.cpp):
// its CPU check, its vector walks, its stream of short walks and its pair
// bounds. Exactly one
// family file is built: arch/x86/walk_x86.cpp on x86-64,
// arch/arm/walk_arm.cpp on AArch64, arch/walk_generic.cpp elsewhere (the
// scalar walks alone).
#pragma once

#include <cstdint>

#include "walk/pair_walk.h"

namespace roughpi::walk_detail {

// A walk that is handed R(v) and the count of b in (v, s].
using RankedWalk = std::int64_t (*)(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                                    std::int64_t count);
using StreamSum = std::int64_t (*)(const QueuedWalk* walks, std::int64_t n);
using PairBoundsFunction = void (*)(std::int64_t n, std::int64_t base, std::int32_t index,
                                    std::int64_t count, PairBounds& out);

// Whether this CPU runs the method; false for a method of another family.
bool arch_cpu_runs(WalkMethod method);
// Whether the family has the method at all (the scalar ones: every family).
bool arch_has(WalkMethod method);
// What the method needs of the CPU, for --help; "" when nothing.
const char* arch_needs(WalkMethod method);
// The start-up choice among the walks this CPU runs; `last` is the last of
// all_walk_methods that runs, the choice wherever the CPU's features settle
// it. A family that chooses by core (AArch64) sets `core` to the core's name
// (or what identifies it); the others leave it "".
WalkMethod arch_best(WalkMethod last, const char*& core);
// Builds what the method reads beyond the counting tables, if anything.
void arch_prepare(WalkMethod method);
// The family's walk for a vector method; null for the scalar ones.
RankedWalk arch_vector_walk(WalkMethod method);
// The stream of short walks for the method; null if it has none.
StreamSum arch_stream(WalkMethod method);
// The method's pair bounds in vectors; null if it has none.
PairBoundsFunction arch_pair_bounds(WalkMethod method);

}  // namespace roughpi::walk_detail
