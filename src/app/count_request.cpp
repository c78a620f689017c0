// The names of a count and the tuple counts it is made of (count_request.h).
#include "count_request.h"

#include "primes/prime_count_jobs.h"

namespace roughpi {

std::string number_name(int128 x) {
  int128 power = 10;
  // Stops once the next power would pass x, so power never grows far beyond x: x = 1000 gives
  // "10^3" at n = 3, while x = 1500 breaks at n = 3 and shows its digits.
  for (int n = 1; n <= 38; ++n, power *= 10) {
    if (power == x) return "10^" + std::to_string(n);
    if (power > x / 10) break;
  }
  return to_decimal(x);
}

std::string count_name(const CountRequest& c, bool with_part) {
  std::string name = c.tuples ? "D_" + (c.k == 0 ? std::string("k") : to_decimal(c.k)) + "(" + number_name(c.number) + ")"
                              : "pi(" + number_name(c.number) + ")";
  if (with_part && c.parts > 1) name = "part " + std::to_string(c.part) + "/" + std::to_string(c.parts) + " of " + name;
  return name;
}

std::vector<TupleJob> count_jobs(const CountRequest& c) {
  if (!c.tuples) return prime_count_jobs(c.number);
  std::vector<TupleJob> jobs;
  if (c.k != 0) {
    // A k too large for 32 bits, or one with no tuples of y, leaves the list empty, so the count
    // is 0.
    if (c.k <= INT32_MAX && rough_tuples_exist(c.number, static_cast<std::int32_t>(c.k))) {
      jobs.push_back({c.number, static_cast<std::int32_t>(c.k), 0});
    }
    return jobs;
  }
  // Adds every k from 1 and stops at the first k with no tuples.
  for (std::int32_t k = 1; rough_tuples_exist(c.number, k); ++k) jobs.push_back({c.number, k, 0});
  return jobs;
}

}  // namespace roughpi
