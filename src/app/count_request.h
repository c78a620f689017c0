// The request of a count, as the command line, a checkpoint's header and a
// part's file name it: pi(x) or D_k(y), the part, the plan's size and
// fingerprint; its name in lines and messages; and the tuple counts it is
// made of. Cost: nothing to speak of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/int128.h"
#include "run/plan.h"

namespace roughpi {

// What is counted: pi(x) or tuple counts of y, which part of how many, and
// the plan it is counted by (the header of its checkpoint).
struct CountRequest {
  bool tuples = false;     // D_k(y) rather than pi(x)
  int128 number = 0;     // x, or y
  int128 k = 0;          // tuples: the one k asked for; 0 for every k
  std::int32_t part = 1;   // 1..parts
  std::int32_t parts = 1;
  std::int64_t tasks = 0;  // in the whole plan
  std::int64_t part_tasks = 0;  // in this part
  std::uint64_t fingerprint = 0;
};

// x as 10^n when it is that power of ten, else its digits.
std::string number_name(int128 x);

// "pi(10^16)", "pi(1234)", "D_2(10^6)", "D_k(10^6)" (every k); with
// "part 2/7 of " before it for a part of several.
std::string count_name(const CountRequest& count, bool with_part);

// The tuple counts a count is made of: those of pi(x) (prime_count_jobs), or
// D_k(y) for the k asked for, or for k = 1, 2, ... while D_k(y) > 0.
std::vector<TupleJob> count_jobs(const CountRequest& count);

}  // namespace roughpi
