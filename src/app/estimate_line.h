// The line of an estimate (--estimate), from the library's price of a
// count (roughpi/estimate.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "run/work_estimate.h"

namespace roughpi {

// "estimate: pi(10^20) about 4.3 h on 2 threads (seconds=15480.2 walked_b=...
// pair_steps=... tasks=...)"; with a device, "on 0 threads and device 0 (name)".
std::string estimate_line(const std::string& name, const Estimate& estimate, std::int32_t threads);

}  // namespace roughpi
