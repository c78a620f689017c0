// Walks kept only as baselines for the walk benchmark.
#pragma once

#include <cstdint>

#include "tuples/walk/walk_kernels.h"

namespace roughpi::bench_baseline {

// The first AVX-512 walk (only on a CPU with AVX-512 F, DQ, VBMI, VPOPCNTDQ):
// L(m, v) given R(v) and the number of rough b in (v, s].
std::int64_t baseline_walk_avx512(std::int64_t m, std::int64_t v, std::int64_t s,
                                  std::int64_t rank_v, std::int64_t count);

// The AVX-512 kernels before the word window: the sum of R'(floor(m / b))
// over a walk's b, and over a stream of walks (as walk_kernels.h's).
std::int64_t baseline_ring_rank_sum(const walk_detail::KernelWalk& walk);
std::int64_t baseline_ring_stream_rank_sum(const QueuedWalk* walks,
                                           std::int64_t walk_count, std::int64_t batches,
                                           const std::int32_t* residues,
                                           const std::uint64_t* words);

// The AVX-512 kernels before the divisions ran ahead of the locate stage
// (as walk_kernels.h's).
std::int64_t baseline_lead_rank_sum(const walk_detail::KernelWalk& walk);
std::int64_t baseline_lead_stream_rank_sum(const QueuedWalk* walks,
                                           std::int64_t walk_count, std::int64_t batches,
                                           const std::int32_t* residues,
                                           const std::uint64_t* words);

// The AVX-512 walk stream while each batch carried a mask of its lanes within
// its walk (as walk_kernels.h's).
std::int64_t baseline_masked_stream_rank_sum(const QueuedWalk* walks,
                                             std::int64_t walk_count, std::int64_t batches,
                                             const std::int32_t* residues,
                                             const std::uint64_t* words);

}  // namespace roughpi::bench_baseline
