// The AArch64 family of walks and its choice between them. Every AArch64 CPU
// has Advanced SIMD (NEON) with double-precision vectors and FMA, so both
// vector walks run everywhere, on Linux, macOS and Windows alike; the scalar
// walks' popcount is CNT on any of them. Which is faster depends on the core:
//   neon       - FDIV for every quotient;
//   neon-recip - no division: reciprocals of b from a 13 MB table below M
//                and by Newton steps above (walk_neon_reciprocal.cpp).
// The start-up choice reads the core's MIDR (support/platform.h) and takes
// the walk that bench/tuples/arm_walk_mca.sh models as faster on it; a core
// it does not model gets neon, the walk that needs no further table.
#include "walk/arch/arm/walk_arm.h"

#include <cstdio>

#include <string>

#include "roughpi/error.hpp"
#include "support/platform.h"
#include "walk/walk_arch.h"
#include "walk/walk_common.h"

namespace roughpi::walk_detail {

namespace {

// The cores that the model covers, by implementer and part number, with the
// cycles per b it gives each walk below m = 2^53 (neon; neon-recip for b
// below and above M).
struct ArmCore {
  unsigned implementer, part;
  const char* name;
  WalkMethod walk;
};
constexpr ArmCore arm_cores[] = {
    {0x41, 0xd0c, "neoverse-n1", WalkMethod::neon_recip},  // 5.6; 3.9, 4.4
    {0x41, 0xd40, "neoverse-v1", WalkMethod::neon_recip},  // 2.8; 1.9, 2.2
    {0x41, 0xd49, "neoverse-n2", WalkMethod::neon_recip},  // 8.6; 3.9, 4.4
    {0x41, 0xd4f, "neoverse-v2", WalkMethod::neon_recip},  // 4.1; 1.9, 2.2
    // Apple M1 on Linux: its (old, untrusted) model has a fast divider.
    {0x61, 0x022, "apple-m1", WalkMethod::neon},  // 4.3; 4.6, 5.4
    {0x61, 0x023, "apple-m1", WalkMethod::neon},
};

// 1 / rough_residues[i] rounded to nearest for all phi + padding entries, so
// that a batch reading into the padding finds its reciprocals too. Built
// once, on first use; read-only afterwards.
const double* rough_reciprocals() {
  static const double* const table = [] {
    const std::size_t entries = static_cast<std::size_t>(phi) + rough_residue_padding;
    auto* built = static_cast<double*>(allocate_lasting_table(entries * sizeof(double)));
    if (built == nullptr) {
      throw error("cannot allocate the reciprocals of the rough residues (" +
                  std::to_string(entries * sizeof(double)) + " bytes)");
    }
    for (std::size_t i = 0; i < entries; ++i) built[i] = 1.0 / rough_residues[i];
    return built;
  }();
  return table;
}

std::int64_t neon_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v, std::int64_t count) {
  return kernel_walk(neon_rank_sum, rough_rank_words, m, v, rank_v, count);
}

std::int64_t neon_recip_walk(std::int64_t m, std::int64_t v, std::int64_t rank_v,
                             std::int64_t count) {
  return kernel_walk(neon_reciprocal_rank_sum, rough_rank_words, m, v, rank_v, count,
                     rough_reciprocals());
}

}  // namespace

ArmWalkChoice arm_walk_for_main_id(std::uint64_t midr) {
  const auto implementer = static_cast<unsigned>((midr >> 24) & 0xff);
  const auto part = static_cast<unsigned>((midr >> 4) & 0xfff);
  for (const ArmCore& core : arm_cores) {
    if (core.implementer == implementer && core.part == part) return {core.walk, core.name};
  }
  return {WalkMethod::neon, nullptr};
}

bool arch_cpu_runs(WalkMethod method) { return arch_has(method); }

bool arch_has(WalkMethod method) {
  return method == WalkMethod::literal || method == WalkMethod::compact ||
         method == WalkMethod::neon || method == WalkMethod::neon_recip;
}

const char* arch_needs(WalkMethod method) {
  return method == WalkMethod::neon || method == WalkMethod::neon_recip
             ? "Advanced SIMD, every AArch64 CPU"
             : "";
}

WalkMethod arch_best(WalkMethod, const char*& core) {
  // Read once: "midr:0x..." for a core not in the table, "unknown" without one.
  static const struct Choice {
    WalkMethod walk;
    char core[32];
  } choice = [] {
    Choice made{};
    const std::uint64_t midr = arm_main_id_register();
    const ArmWalkChoice found = arm_walk_for_main_id(midr);
    made.walk = found.walk;
    if (found.core != nullptr) {
      std::snprintf(made.core, sizeof made.core, "%s", found.core);
    } else if (midr != 0) {
      std::snprintf(made.core, sizeof made.core, "midr:0x%llx", static_cast<unsigned long long>(midr));
    } else {
      std::snprintf(made.core, sizeof made.core, "unknown");
    }
    return made;
  }();
  core = choice.core;
  return choice.walk;
}

void arch_prepare(WalkMethod method) {
  if (method == WalkMethod::neon_recip) rough_reciprocals();
}

RankedWalk arch_vector_walk(WalkMethod method) {
  switch (method) {
    case WalkMethod::neon:
      return neon_walk;
    case WalkMethod::neon_recip:
      return neon_recip_walk;
    default:
      return nullptr;
  }
}

StreamSum arch_stream(WalkMethod) { return nullptr; }

PairBoundsFunction arch_pair_bounds(WalkMethod) { return nullptr; }

}  // namespace roughpi::walk_detail
