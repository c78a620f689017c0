// The walks of the pair step (the library's private side; roughpi.hpp has
// what callers choose among), by name: the interchangeable ways to sum
//   L(m, v) = sum over rough b with v < b <= sqrt(m) of (#rough c in [b, m/b]) - 1,
// each giving identical sums for every m < 2^63 (literal, compact, and the
// vector walks of the CPU's instruction-set family: neon and neon-recip on
// AArch64, avx2 and avx512 on x86-64). Which walk a count uses is one of its
// options; the default is the fastest this CPU runs, found by a check of the
// CPU at run time, never by the build's flags. The walks keep no mutable
// state: any number of counts may walk at once, each with its own walk.
#pragma once

#include "roughpi.hpp"

namespace roughpi {

// In order of preference, worst first (on AArch64 the core decides between
// the two neon walks); each CPU runs a few of them. (WalkMethod, and whether
// this CPU runs one, its name and the best: roughpi.hpp.)
inline constexpr WalkMethod all_walk_methods[] = {WalkMethod::literal,    WalkMethod::compact,
                                                  WalkMethod::neon,       WalkMethod::neon_recip,
                                                  WalkMethod::avx2,       WalkMethod::avx512};

// Whether this build has the walk: the scalar walks and those of its own
// instruction-set family.
bool walk_method_built(WalkMethod method);
// What the walk needs of the CPU, e.g. "AVX2, FMA, BMI2"; empty if nothing.
const char* walk_method_needs(WalkMethod method);
// Whether the CPU counts bits in one instruction (x86-64: POPCNT; the other
// families always), for the scalar code's ranks.
bool cpu_has_popcnt();
// The core that choice was made for where the core decided it: its name,
// e.g. "neoverse-n2", "midr:0x..." for a core not in the table, or "unknown";
// "" where the CPU's features alone decide (x86-64, other CPUs).
const char* best_walk_core();
// The method with this name; false if there is none.
bool walk_method_from_name(const char* name, WalkMethod& method);

// Builds, once per process and safely from any thread, the tables a count
// with this walk reads: the 8 MB counting tables for every walk, the full
// wheel tables (77.6 MB) for the literal walk, whose reads of them define it,
// and what the walk itself reads beyond them (neon-recip: 13 MB of
// reciprocals). Every count does this on its first use; calling it before a
// timed count keeps the building out of the time. A walk this CPU does not
// run, or a refused allocation, throws roughpi::error.
void prepare_walk(WalkMethod method);

// Builds the full wheel tables (77.6 MB) as well, once per process: from
// then on every count's range counts read them (roughpi-bench counts so, as
// it always has); the answers are the same either way.
void prepare_wheel_tables();

}  // namespace roughpi
