// Sieves the compact rank words and the rough residues over one period of the
// wheel (see counting_tables.h): each group of 30 integers keeps the
// candidates that none of 7, 11, 13, 17, 19 divides, read from five short
// cycles of bytes. One pass, no division per integer.
#include "wheel/counting_tables.h"

#include <cstdlib>

#include "support/fatal_error.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

namespace {

// The wheel primes above 5; 2, 3 and 5 are set aside by the candidates.
constexpr std::int32_t sieve_primes[5] = {7, 11, 13, 17, 19};
constexpr std::int32_t sieve_prime_count = 5;
constexpr std::int32_t longest_cycle = 19;

// keep[g mod p]: the candidates of group g (bit c for 30 g + offset c) that p
// does not divide.
struct KeepCycle {
  std::uint8_t keep[longest_cycle];
};

constexpr KeepCycle make_keep_cycle(std::int32_t p) {
  KeepCycle cycle{};
  for (std::int32_t g = 0; g < p; ++g) {
    std::uint32_t keep = 0;
    for (std::int32_t c = 0; c < 8; ++c) {
      if ((30 * g + rank_candidate_offsets[c]) % p != 0) keep |= 1u << c;
    }
    cycle.keep[g] = static_cast<std::uint8_t>(keep);
  }
  return cycle;
}

constexpr KeepCycle keep_cycles[sieve_prime_count] = {
    make_keep_cycle(7), make_keep_cycle(11), make_keep_cycle(13), make_keep_cycle(17),
    make_keep_cycle(19)};

template <typename T>
T* allocate(const char* name, std::int64_t entries) {
  const std::size_t bytes = static_cast<std::size_t>(entries) * sizeof(T);
  auto* table = static_cast<T*>(std::malloc(bytes));
  if (table == nullptr) {
    fatal_error(exit_internal_error, "cannot allocate the table %s (%zu bytes)", name, bytes);
  }
  return table;
}

}  // namespace

std::int64_t sieve_counting_tables(std::uint64_t* words, std::uint64_t* words_count_low,
                                   std::int32_t* residues) {
  constexpr std::int64_t M = wheel_modulus_value;
  constexpr std::int64_t phi = wheel_residue_count_value;
  std::int32_t phase[sieve_prime_count] = {};  // the group's index mod each prime
  std::uint32_t below = 0;                     // rough n below the word's first integer
  std::int64_t found = 0;
  for (std::int32_t w = 0; w < rank_word_count; ++w) {
    // The last word runs 29 integers past M; the sieve goes on there as in
    // the next period, since M + r and r have the same prime factors <= 19.
    std::uint32_t flags = 0;
    for (std::int32_t group = 0; group < 4; ++group) {
      std::uint32_t keep = 0xff;
      for (std::int32_t j = 0; j < sieve_prime_count; ++j) {
        keep &= keep_cycles[j].keep[phase[j]];
        if (++phase[j] == sieve_primes[j]) phase[j] = 0;
      }
      flags |= keep << (8 * group);
    }
    words[w] = (std::uint64_t{below} << 32) | flags;
    words_count_low[w] = (std::uint64_t{flags} << 32) | below;
    below += static_cast<std::uint32_t>(__builtin_popcount(flags));

    const std::int32_t start = w * rank_span;
    for (std::uint32_t rest = flags; rest != 0; rest &= rest - 1) {
      const int bit = __builtin_ctz(rest);
      const std::int32_t n = start + 30 * (bit >> 3) + rank_candidate_offsets[bit & 7];
      // found < phi guards the table should the sieve ever find too many.
      if (n < M && found < phi) residues[found++] = n;
    }
  }
  if (found == phi) {
    for (std::int32_t k = 0; k < rough_residue_padding; ++k) {
      residues[phi + k] = residues[k] + static_cast<std::int32_t>(M);
    }
  }
  return found;
}

void build_counting_tables() {
  if (rough_rank_words != nullptr) return;  // built with the full tables, or before
  auto* words = allocate<std::uint64_t>("rough_rank_words", rank_word_count);
  auto* words_count_low = allocate<std::uint64_t>("rough_rank_words_count_low", rank_word_count);
  auto* residues =
      allocate<std::int32_t>("rough_residues", wheel_residue_count_value + rough_residue_padding);
  const std::int64_t found = sieve_counting_tables(words, words_count_low, residues);
  if (found != wheel_residue_count_value) {
    fatal_error(exit_internal_error, "internal error: %lld rough residues",
                static_cast<long long>(found));
  }
  wheel.wheel_prime_count = 3 + sieve_prime_count;  // 2, 3, 5 and the sieve's primes
  wheel.first_rough_prime = residues[1];
  wheel.wheel_modulus = static_cast<std::int32_t>(wheel_modulus_value);
  wheel.wheel_residue_count = static_cast<std::int32_t>(found);
  rough_rank_words = words;
  rough_rank_words_count_low = words_count_low;
  rough_residues = residues;
}

}  // namespace roughpi
