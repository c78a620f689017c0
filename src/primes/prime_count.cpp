// The prime count: Moebius inversion of Linnik's identity over rough numbers.
// Roots of x are exact integer roots, and the root limit is found by integer
// powers of 23, so no input near a perfect power is off by one.
#include "primes/prime_count.h"

#include <string>

#include "roughpi/error.hpp"
#include "support/integer_root.h"
#include "tuples/pair_step.h"
#include "tuples/tuple_count.h"
#include "walk/pair_walk.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

const std::int32_t mobius[67] = {
    0,  1,  -1, -1, 0,  -1, 1, -1, 0, 0,  1,  -1, 0, -1, 1,  1,  0,  -1, 0, -1, 0,  1,  1,
    -1, 0,  0,  1,  0,  0,  -1, -1, -1, 0,  1,  1, 1,  0,  -1, 1,  1,  0,  -1, -1, -1, 0, 0,
    1,  -1, 0,  0,  0,  1,  0,  -1, 0,  1,  0,  1,  1,  -1, 0,  -1, 1,  0,  0,  1,  -1};

namespace {

// The wheel primes 2..19, for inputs too small to have a rough prime.
constexpr std::int64_t wheel_primes_list[] = {2, 3, 5, 7, 11, 13, 17, 19};

std::int64_t wheel_primes_up_to(int128 x) {
  std::int64_t count = 0;
  for (std::int64_t p : wheel_primes_list) count += (p <= x);
  return count;
}

}  // namespace

void add_linnik_term(ExactLinnikSum& sum, std::int32_t i, std::int32_t k, int128 d) {
  // i * k divides lcm(1..13)^2 (prime_count.h), so the scale over i * k is an
  // integer; the bound on the terms is in support/int128.h.
  const std::int64_t factor = linnik_scale / (std::int64_t{i} * k);
  const int128 term = d * factor * mobius[i];
  sum.scaled += (k % 2 == 1) ? term : -term;
}

bool linnik_sum_value(const ExactLinnikSum& sum, int128& value) {
  if (sum.scaled % linnik_scale != 0) return false;
  value = sum.scaled / linnik_scale;
  return true;
}

namespace {

// One more than the largest i with 23^i <= x; 23^17 > 10^22, so at most 17.
std::int32_t root_limit_of(int128 x) {
  std::int32_t root_limit = 1;
  for (int128 power = first_rough_prime_value; power <= x; power *= first_rough_prime_value) {
    ++root_limit;
  }
  return root_limit;
}

// The i-th root of x; the first is x itself.
int128 root_of(int128 x, std::int32_t i) { return i == 1 ? x : integer_root_wide(x, i); }

int128 prime_count_from_sum(int128 x, const ExactLinnikSum& sum) {
  int128 rough_primes = 0;
  if (!linnik_sum_value(sum, rough_primes)) {
    throw error("internal error: the prime count of " + to_decimal(x) + " is not an integer");
  }
  return wheel_prime_count_value + rough_primes;
}

}  // namespace

void check_count_input(int128 x) {
  if (x < 0) throw error("'" + to_decimal(x) + "' is negative");
  if (x > max_count_input) throw error("'" + to_decimal(x) + "' is larger than 10^22");
}

int128 count_primes(int128 x) { return count_primes(x, best_walk_method()); }

int128 count_primes(int128 x, WalkMethod walk) {
  if (x < first_rough_prime_value) return wheel_primes_up_to(x);  // 0 for negative x
  check_count_input(x);
  prepare_walk(walk);
  TupleCountState state{};
  state.walk = &walk_kernels(walk);
  const std::int32_t root_limit = root_limit_of(x);

  ExactLinnikSum sum;
  for (std::int32_t i = 1; i < root_limit; ++i) {
    if (mobius[i] == 0) continue;
    const int128 y = root_of(x, i);
    for (std::int32_t k = 1;; ++k) {
      const int128 d = count_rough_tuples(y, k, state);
      if (d == 0) break;
      add_linnik_term(sum, i, k, d);
    }
  }
  return prime_count_from_sum(x, sum);
}

std::vector<TupleJob> prime_count_jobs(int128 x) {
  std::vector<TupleJob> jobs;
  const std::int32_t root_limit = root_limit_of(x);
  for (std::int32_t i = 1; i < root_limit; ++i) {
    if (mobius[i] == 0) continue;
    const int128 y = root_of(x, i);
    for (std::int32_t k = 1;; ++k) {
      jobs.push_back({y, k, i});
      if (!rough_tuples_exist(y, k)) break;  // D_k(y) = 0 ends the root
    }
  }
  return jobs;
}

int128 count_primes(int128 x, CountingTeam& team, const CountObserver* observer, const CountControl& control) {
  check_count_input(x);
  const std::vector<TupleJob> jobs = prime_count_jobs(x);
  return prime_count_of_jobs(x, jobs, count_tuple_jobs(team, jobs, observer, PlanShape(), control));
}

int128 prime_count_of_jobs(int128 x, const std::vector<TupleJob>& jobs, const std::vector<int128>& counts) {
  if (x < first_rough_prime_value) return wheel_primes_up_to(x);
  ExactLinnikSum sum;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (counts[j] != 0) add_linnik_term(sum, jobs[j].root, jobs[j].k, counts[j]);
  }
  return prime_count_from_sum(x, sum);
}

bool prime_count_of_jobs_read(int128 x, const std::vector<TupleJob>& jobs, const std::vector<int128>& counts,
                              int128& count) {
  if (x < first_rough_prime_value) {
    count = wheel_primes_up_to(x);
    return true;
  }
  ExactLinnikSum sum;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (counts[j] != 0) add_linnik_term(sum, jobs[j].root, jobs[j].k, counts[j]);
  }
  int128 rough_primes = 0;
  if (!linnik_sum_value(sum, rough_primes)) return false;
  count = wheel_prime_count_value + rough_primes;
  return true;
}

}  // namespace roughpi
