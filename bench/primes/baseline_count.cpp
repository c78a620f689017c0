// The former one-thread count: pair step, factor levels, tuple count entry and
// prime count loop over one shared record, as they were (see the header).
// The walk and everything below it are the library's own, so only the
// handling of the record differs from the count it is measured against.
#include "baseline_count.h"

#include "primes/prime_count.h"
#include "tuples/integer_root.h"
#include "tuples/walk/pair_walk.h"
#include "tuples/tuple_count.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_arithmetic.h"

namespace roughpi::baseline {

namespace {

// One record read and written by every level below: bound, factor, multiplicity and weight are set
// by the caller before each count_last_pair, and total accumulates across all of them until
// count_rough_tuples reads it.
struct SharedState {
  std::int64_t bound, factor, multiplicity, weight, total;
};
SharedState tuple_state;

// Adds to total the pairs above the current factor v under m: one term per rough value in (v,
// m/v], one per rough value in (v, sqrt m], the fixed t3, and w times the pair walk up to s.
void count_last_pair(std::int64_t m) {
  const std::int64_t v = tuple_state.factor;
  const std::int64_t r = tuple_state.multiplicity;
  const std::int64_t w = tuple_state.weight;
  const std::int64_t s = integer_sqrt(m);

  const std::int64_t t3 = w / ((r + 2) * (r + 1));
  // The literal walk takes its counts from count_rough_in_range and walks without ranks; the other
  // walks use compact ranks, with v itself taken off by the trailing -1.
  if (current_walk_method() == WalkMethod::literal) {
    const std::int64_t t1 = (count_rough_in_range(v, m / v) - 1) * (w / (r + 1));
    const std::int64_t t2 = (count_rough_in_range(v, s) - 1) * (w / 2);
    tuple_state.total += t1 + t2 + t3;
    tuple_state.total += w * pair_walk_sum(m, v, s);
    return;
  }
  const std::int64_t rank_v = compact_rank(v);
  const std::int64_t above_v = compact_rank(m / v + 1) - rank_v - 1;
  const std::int64_t up_to_root = compact_rank(s + 1) - rank_v - 1;
  tuple_state.total += above_v * (w / (r + 1)) + up_to_root * (w / 2) + t3;
  // With no rough value in (v, s] the walk has nothing to add, so it is skipped.
  if (up_to_root > 0) tuple_state.total += w * pair_walk_sum(m, v, s, rank_v, up_to_root);
}

void count_last_pair() { count_last_pair(tuple_state.bound / tuple_state.factor); }

// The first factor a may repeat the one above it, so it gets weight w/(r+1) and multiplicity r+1;
// every later factor starts fresh with w and 1. From count_rough_tuples(y, 3): w = 6, r = 0, so a
// gets weight 6, multiplicity 1.
void count_three_level(std::int64_t n, std::int64_t a, std::int64_t w, std::int64_t r) {
  const std::int64_t limit = integer_root(n, 3);
  RoughWalk walk = rough_walk_start(a);
  tuple_state.factor = a;
  tuple_state.bound = n;
  tuple_state.weight = w / (r + 1);
  tuple_state.multiplicity = r + 1;
  count_last_pair();
  rough_walk_step(walk);
  tuple_state.factor = walk.value;
  tuple_state.weight = w;
  tuple_state.multiplicity = 1;
  while (walk.value <= limit) {
    count_last_pair();
    rough_walk_step(walk);
    tuple_state.factor = walk.value;
  }
}

// Recurses one level per extra factor until three remain; the first factor again carries the
// repeat as w/(r+1), r+1.
void count_deep_level(std::int64_t n, std::int64_t a, std::int64_t w, std::int64_t r,
                      std::int32_t j) {
  const std::int64_t limit = integer_root(n, j);
  RoughWalk walk = rough_walk_start(a);
  if (j == 4) {
    count_three_level(n / a, a, w / (r + 1), r + 1);
  } else {
    count_deep_level(n / a, a, w / (r + 1), r + 1, j - 1);
  }
  rough_walk_step(walk);
  while (walk.value <= limit) {
    const std::int64_t v = walk.value;
    if (j == 4) {
      count_three_level(n / v, v, w, 1);
    } else {
      count_deep_level(n / v, v, w, 1, j - 1);
    }
    rough_walk_step(walk);
  }
}

std::int64_t count_rough_tuples(std::int64_t y, std::int32_t k) {
  if (!rough_tuples_exist(y, k)) return 0;
  // The record outlives each call, so total must be cleared first.
  tuple_state.total = 0;
  const std::int64_t first = first_rough_prime_value;
  if (k == 1) {
    tuple_state.total = count_rough_in_range(first, y);
  } else if (k == 2) {
    // For k = 2 the pair step runs directly: weight 2, multiplicity 0 give terms weighted 2, 1 and
    // t3 = 2/(2*1) = 1.
    tuple_state.factor = first;
    tuple_state.multiplicity = 0;
    tuple_state.weight = 2;
    count_last_pair(y);
  } else if (k == 3) {
    count_three_level(y, first, 6, 0);
  } else {
    count_deep_level(y, first, factorials[k], 0, k);
  }
  return tuple_state.total;
}

}  // namespace

std::int64_t count_primes(std::int64_t x) {
  if (x < first_rough_prime_value) return roughpi::count_primes(x);
  std::int32_t root_limit = 1;
  // root_limit ends one above the largest i with first_rough_prime_value^i <= x; 128-bit power
  // keeps the last multiply from overflowing.
  for (__int128 power = first_rough_prime_value; power <= x; power *= first_rough_prime_value) {
    ++root_limit;
  }
  ExactLinnikSum sum;
  for (std::int32_t i = 1; i < root_limit; ++i) {
    if (mobius[i] == 0) continue;
    const std::int64_t y = integer_root(x, i);
    for (std::int32_t k = 1;; ++k) {
      const std::int64_t d = count_rough_tuples(y, k);
      // Larger k only has fewer tuples, so the first zero ends the loop.
      if (d == 0) break;
      add_linnik_term(sum, i, k, d);
    }
  }
  wide_int rough_primes = 0;
  linnik_sum_value(sum, rough_primes);
  return 8 + static_cast<std::int64_t>(rough_primes);
}

}  // namespace roughpi::baseline
