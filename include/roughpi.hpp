// roughpi's C++ API: pi(x) and the tuple counts D_k(y) of rough numbers
// (no prime factor up to 19), exact for 0 <= x, y <= 10^22, counted
// combinatorially (Linnik's identity and Moebius inversion over tuples of
// rough numbers, see docs/method.md) on as many threads as asked.
//
//   #include <roughpi.hpp>
//   roughpi::int128 n = roughpi::pi(1000000000000);   // 37607912018
//
// Errors are thrown as roughpi::error (bad input, a refused table, a
// stopped count: roughpi::interrupted), std::bad_alloc when memory runs
// out; the library never prints and never ends the process. The tables are
// built once, on first use, safely from any thread; calls from several
// threads at once each give exact results. Deeper entry points (plans,
// teams of threads, checkpoints' ledgers, estimates) are under roughpi/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "roughpi/error.hpp"
#include "roughpi/int128.hpp"
#include "roughpi/walk.hpp"

namespace roughpi {

using int128 = __int128;

// How one count runs.
struct CountOptions {
  // Counting threads; 0: threads() (by default the CPUs the process may use).
  int threads = 0;
  // The walk of the pair steps (one this CPU runs); every walk gives the
  // same counts.
  WalkMethod walk = best_walk_method();
  // Called with the share of the work done (0..1, never decreasing) about
  // ten times a second while the count runs, and with 1.0 at its end, on
  // the calling thread. An exception it throws while the count runs stops
  // the count and is thrown on from the counting function. At the final
  // call the count has finished: roughpi::interrupted thrown there (a stop
  // request) comes too late and the count is returned; any other exception
  // is thrown on.
  std::function<void(double share)> progress;
  // Set from any thread to stop the count within about a second; the count
  // then throws roughpi::interrupted. Already set at the call, it stops
  // every count, also one with nothing to count; set once the count has
  // finished, it comes too late.
  const std::atomic<bool>* stop = nullptr;
};

// pi(x), the number of primes up to x, for 0 <= x <= 10^22.
int128 pi(int128 x, const CountOptions& options = {});

// D_k(y), the number of ordered k-tuples of rough integers above 1 whose
// product is at most y, for 0 <= y <= 10^22 and k >= 1 (0 once 23^k > y).
int128 tuple_count(int128 y, int k, const CountOptions& options = {});

// [D_1(y), D_2(y), ...] up to the last that is not 0 (empty for y < 23).
std::vector<int128> tuple_counts(int128 y, const CountOptions& options = {});

// The threads a count uses when its options say 0: 1..1024, by default the
// CPUs this process may run on. set_threads(0) restores that default.
void set_threads(int threads);
int threads();

// "1.1.0": the library's version.
const char* version();

}  // namespace roughpi
