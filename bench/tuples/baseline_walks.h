// Walks kept only as baselines for the walk benchmark.
#pragma once

#include <cstdint>

namespace roughpi::bench_baseline {

// The first AVX-512 walk (only on a CPU with AVX-512 F, DQ, VBMI, VPOPCNTDQ):
// L(m, v) given R(v) and the number of rough b in (v, s].
std::int64_t baseline_walk_avx512(std::int64_t m, std::int64_t v, std::int64_t s,
                                  std::int64_t rank_v, std::int64_t count);

}  // namespace roughpi::bench_baseline
