// roughpi's C++ API: pi(x) and the tuple counts D_k(y) of rough numbers
// (no prime factor up to 19), exact for 0 <= x, y <= 10^22, counted
// combinatorially (Linnik's identity and Moebius inversion over tuples of
// rough numbers, see docs/method.md) on as many threads as asked. C++17.
//
//   #include <roughpi.hpp>
//   roughpi::int128 n = roughpi::pi(1000000000000);   // 37607912018
//
// Errors are thrown as roughpi::error (bad input, a refused table, a
// stopped count: roughpi::interrupted), std::bad_alloc when memory runs
// out; the library never prints and never ends the process. The tables are
// built once, on first use, safely from any thread; calls from several
// threads at once each give exact results.
//
// Cost of a count: its time grows about 6-7 times per tenfold x (a little
// over x^(4/5)); on one core of the Intel Xeon of the test machines pi(10^12)
// takes 17 ms, pi(10^15) 3.4 s and pi(10^18) 17 minutes (an AMD Zen 5: 9 ms,
// 1.9 s, 10.5 minutes), and N threads divide it by nearly N. Memory: the
// counting tables (7.9 MB, built on first use and kept) and the count's
// plan of a few thousand tasks (under 1 MB).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "roughpi.h"
#include "roughpi/error.hpp"
#include "roughpi/int128.hpp"

namespace roughpi {

// The walks of the pair steps, the interchangeable inner loops of a count
// (docs/method.md): each gives the same counts; which are there depends on
// the CPU, found at run time.
enum class WalkMethod { literal, compact, neon, neon_recip, avx2, avx512 };

// The fastest walk this CPU runs, chosen at start-up.
ROUGHPI_API WalkMethod best_walk_method();
// Whether this CPU runs the walk.
ROUGHPI_API bool walk_method_available(WalkMethod method);
// Its name: "literal", "compact", "neon", "neon-recip", "avx2", "avx512".
ROUGHPI_API const char* walk_method_name(WalkMethod method);

// How one count runs.
struct CountOptions {
  // Counting threads; 0: threads() (by default the CPUs the process may use).
  int threads = 0;
  // The walk of the pair steps (one this CPU runs); every walk gives the
  // same counts. The literal walk also builds the full wheel tables
  // (77.6 MB) and is far slower: it is the method as first written.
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

// pi(x), the number of primes up to x, for 0 <= x <= 10^22. Time and
// memory as above.
ROUGHPI_API int128 pi(int128 x, const CountOptions& options = {});

// D_k(y), the number of ordered k-tuples of rough integers above 1 whose
// product is at most y, for 0 <= y <= 10^22 and k >= 1 (0 once 23^k > y).
// Time: at most that of pi(y), which counts every D_k(y) and those of the
// roots of y; D_1 is one table look-up, D_2 about y^(1/2) steps.
ROUGHPI_API int128 tuple_count(int128 y, int k, const CountOptions& options = {});

// [D_1(y), D_2(y), ...] up to the last that is not 0 (empty for y < 23),
// counted together: about the time of pi(y).
ROUGHPI_API std::vector<int128> tuple_counts(int128 y, const CountOptions& options = {});

// The threads a count uses when its options say 0: 1..1024, by default the
// CPUs this process may run on. set_threads(0) restores that default; any
// other value throws roughpi::error.
ROUGHPI_API void set_threads(int threads);
ROUGHPI_API int threads();

// ROUGHPI_VERSION of the library that runs.
ROUGHPI_API const char* version();

}  // namespace roughpi
