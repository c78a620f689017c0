// The line of an estimate: its seconds with one decimal, the exact tallies
// of its plan, and the time in words (status_display.h).
#include "estimate_line.h"

#include <cinttypes>
#include <cstdio>

#include "status_display.h"

namespace roughpi {

std::string estimate_line(const std::string& name, const Estimate& e, std::int32_t threads) {
  char fields[160];
  std::snprintf(fields, sizeof fields, "seconds=%.1f walked_b=%" PRId64 " pair_steps=%" PRId64 " tasks=%" PRId64,
                e.seconds, e.walked_b, e.pair_steps, e.tasks);
  return "estimate: " + name + " about " + human_duration(e.seconds) + " on " + std::to_string(threads) +
         (threads == 1 ? " thread" : " threads") + (e.device.empty() ? "" : " and device " + e.device) + " (" +
         fields + ")";
}

}  // namespace roughpi
