// The tuple count entry. The early test y < 23^k both ends a root's k loop
// in the prime count and guarantees the levels' untested start values:
// the chain 23, 23, ..., 23 fits under y.
#include "tuples/tuple_count.h"

#include "roughpi/error.hpp"

#include "tuples/factor_levels.h"
#include "tuples/pair_step.h"
#include "wheel/compact_rank.h"

namespace roughpi {

const std::int64_t factorials[21] = {0,
                                     1,
                                     2,
                                     6,
                                     24,
                                     120,
                                     720,
                                     5040,
                                     40320,
                                     362880,
                                     3628800,
                                     39916800,
                                     479001600,
                                     6227020800,
                                     87178291200,
                                     1307674368000,
                                     20922789888000,
                                     355687428096000,
                                     6402373705728000,
                                     121645100408832000,
                                     2432902008176640000};

namespace {

// Largest k with 23^k below 2^127 (23^28 = 1.3e38), so that the powers
// below never overflow.
constexpr std::int32_t max_tuple_length = 28;

// Whether y < 23^k, for any k >= 1.
bool below_smallest_product(int128 y, std::int32_t k) {
  if (k > max_tuple_length) return true;
  int128 power = 1;
  for (std::int32_t e = 0; e < k; ++e) power *= first_rough_prime_value;
  return y < power;
}

// y below 2^63, k >= 2: the 64-bit levels and pair step, as every count up
// to 10^18.
void count_narrow(TupleCountState& state, std::int64_t y, std::int32_t k) {
  const std::int64_t first = first_rough_prime_value;
  if (k == 2) {
    state.factor = first;
    state.multiplicity = 0;
    state.weight = 2;
    count_last_pair(state, y);
  } else if (k == 3) {
    count_three_level(state, y, first, 6, 0);
  } else {
    count_deep_level(state, y, first, factorials[k], 0, k);
  }
}

// y from 2^63 on, k >= 2: the top in 128 bits, down to where the bounds fit 64.
void count_wide(TupleCountState& state, int128 y, std::int32_t k) {
  const std::int64_t first = first_rough_prime_value;
  PairWalkQueue queue;
  if (k == 2) {
    state.factor = first;
    state.multiplicity = 0;
    state.weight = 2;
    count_last_pair_wide(state, y);
  } else if (k == 3) {
    count_three_level_wide(state, y, first, 6, 0, queue);
  } else {
    count_deep_level_wide(state, y, first, factorials[k], 0, k, queue);
  }
  flush_pair_walks(state, queue);
}

}  // namespace

bool rough_tuples_exist(int128 y, std::int32_t k) {
  return k >= 1 && !below_smallest_product(y, k);  // no tuple length below 1
}

int128 count_rough_tuples(int128 y, std::int32_t k) { return count_rough_tuples(y, k, best_walk_method()); }

int128 count_rough_tuples(int128 y, std::int32_t k, WalkMethod walk) {
  if (y > max_count_input) throw error("'" + to_decimal(y) + "' is larger than 10^22");
  if (!rough_tuples_exist(y, k)) return 0;
  prepare_walk(walk);
  TupleCountState state{};
  state.walk = &walk_kernels(walk);
  return count_rough_tuples(y, k, state);
}

int128 count_rough_tuples(int128 y, std::int32_t k, TupleCountState& state) {
  state.total = 0;
  if (!rough_tuples_exist(y, k)) return 0;
  if (k == 1) {
    // One range count, in 128 bits: y + 1 may pass 2^63 - 1.
    state.total = compact_rank_wide(y + 1) - compact_rank(first_rough_prime_value);
  } else if (fits_int64(y)) {
    count_narrow(state, static_cast<std::int64_t>(y), k);
  } else {
    count_wide(state, y, k);
  }
  return state.total;
}

}  // namespace roughpi
