// How much of a count's walk runs on the 128-bit path: for each x given, the
// walked b of the pair steps whose bound m passes 2^63 - 1 (enumerated
// exactly: they sit at the top of the enumeration, below a few values of each
// level), against the walked b of the whole count (the plan's sampled
// estimate with no per-call weights, within about 10%). Nothing is counted:
// only roots and ranks are taken, so x = 10^22 takes seconds.
//   wide_walk_share [--tuples] X ...   X in decimal; with --tuples, D_2 and
//                                      D_3 of X instead of pi(X)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "primes/prime_count.h"
#include "support/integer_root.h"
#include "tuples/tuple_count.h"
#include "run/task_run.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"
#include "wheel/wheel_tables.h"

namespace {

using namespace roughpi;

constexpr int128 two63 = int128{1} << 63;

std::int64_t walk_length(int128 m, std::int64_t v) {
  const std::int64_t b = compact_rank(integer_sqrt_wide(m) + 1) - compact_rank(v) - 1;
  return b > 0 ? b : 0;
}

struct Wide {
  std::int64_t b = 0;      // walked b of the pair steps with m >= 2^63
  std::int64_t steps = 0;  // how many such pair steps
};

// The level with bound n, start value a and j factors left. A pair bound
// below it is at most n / a^(j - 2), so subtrees with n < 2^63 * a^(j - 2)
// have none.
void wide_pair_steps(int128 n, std::int64_t a, std::int32_t j, Wide& wide) {
  int128 smallest = 1;
  for (std::int32_t e = 2; e < j; ++e) smallest *= a;
  if (n / smallest < two63) return;
  const std::int64_t limit = integer_root_wide(n, j);
  for (RoughWalk walk = rough_walk_start(a); walk.value <= limit; rough_walk_step(walk)) {
    const std::int64_t v = walk.value;
    if (j == 3) {
      if (n / v < two63) break;  // pair bounds only fall as v grows
      wide.b += walk_length(n / v, v);
      ++wide.steps;
    } else {
      int128 below = v;
      for (std::int32_t e = 3; e < j; ++e) below *= v;
      if (n / below < two63) break;  // no pair bound of v's subtree passes 2^63
      wide_pair_steps(n / v, v, j - 1, wide);
    }
  }
}

Wide job_wide(const TupleJob& job) {
  Wide wide;
  if (job.k == 2 && job.y >= two63) {
    wide.b = walk_length(job.y, 23);
    wide.steps = 1;
  } else if (job.k >= 3) {
    wide_pair_steps(job.y, 23, job.k, wide);
  }
  return wide;
}

int128 parse(const char* text) {
  int128 x = 0;
  for (const char* p = text; *p != '\0'; ++p) x = x * 10 + (*p - '0');
  return x;
}

void report(const char* what, const std::vector<TupleJob>& jobs) {
  std::int64_t wide_b = 0, wide_steps = 0, total_b = 0;
  for (const TupleJob& job : jobs) {
    const Wide w = job_wide(job);
    const std::int64_t all = estimate_job_units(job, CostWeights{0, 0});
    if (w.steps > 0) {
      std::printf("  i=%d k=%d y=%s: %lld pair steps with m >= 2^63, %lld b of %lld (%.3f%%)\n", job.root,
                  job.k, to_decimal(job.y).c_str(), static_cast<long long>(w.steps),
                  static_cast<long long>(w.b), static_cast<long long>(all),
                  100.0 * static_cast<double>(w.b) / static_cast<double>(all));
    }
    wide_b += w.b;
    wide_steps += w.steps;
    total_b += all;
  }
  std::printf("%s: %lld pair steps with m >= 2^63 walk %lld b of about %lld: %.4f%%\n", what,
              static_cast<long long>(wide_steps), static_cast<long long>(wide_b),
              static_cast<long long>(total_b),
              100.0 * static_cast<double>(wide_b) / static_cast<double>(total_b));
}

}  // namespace

int main(int argc, char** argv) {
  build_wheel_tables();
  bool tuples = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--tuples") == 0) {
      tuples = true;
      continue;
    }
    const int128 x = parse(argv[a]);
    if (tuples) {
      for (std::int32_t k : {2, 3}) {
        report(("D_" + std::to_string(k) + "(" + to_decimal(x) + ")").c_str(), {{x, k, 0}});
      }
    } else {
      report(("pi(" + to_decimal(x) + ")").c_str(), prime_count_jobs(x));
    }
  }
  return 0;
}
