// The one-thread prime count exactly as it was before each count got a
// working record of its own: one process-wide record that the pair step,
// the factor levels and the tuple count entry share. Kept only to measure,
// side by side in one run, what handing the record down by reference costs.
#pragma once

#include <cstdint>

namespace roughpi::baseline {

std::int64_t count_primes(std::int64_t x);

}  // namespace roughpi::baseline
