// Sieves the compact rank words and the rough residues over one period of the
// wheel (see counting_tables.h): each rank word keeps the candidates that none
// of 7, 11, 13, 17, 19 divides, read from five short cycles of words. One
// pass, no division per integer.
#include "wheel/counting_tables.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include <string>

#include "roughpi/error.hpp"
#include "support/platform.h"
#include "wheel/compact_rank.h"
#include "wheel/rough_residues.h"
#include "wheel/wheel_tables.h"

namespace roughpi {

namespace {

// The wheel primes above 5; 2, 3 and 5 are set aside by the candidates.
constexpr std::int32_t sieve_primes[5] = {7, 11, 13, 17, 19};
constexpr std::int32_t sieve_prime_count = 5;
constexpr std::int32_t longest_cycle = 19;

// keep[w mod p]: the flags of rank word w (its four groups 4w .. 4w + 3, bit
// 8 j + c for candidate c of group 4w + j) of the candidates p does not
// divide. 4p groups are 120 p integers, a multiple of p, so the words' flags
// repeat every p words.
struct KeepCycle {
  std::uint32_t keep[longest_cycle];
};

constexpr KeepCycle make_keep_cycle(std::int32_t p) {
  KeepCycle cycle{};
  for (std::int32_t w = 0; w < p; ++w) {
    std::uint32_t keep = 0;
    for (std::int32_t bit = 0; bit < 32; ++bit) {
      const std::int32_t n = rank_span * w + 30 * (bit / 8) + rank_candidate_offsets[bit % 8];
      if (n % p != 0) keep |= 1u << bit;
    }
    cycle.keep[w] = keep;
  }
  return cycle;
}

constexpr KeepCycle keep_cycles[sieve_prime_count] = {
    make_keep_cycle(7), make_keep_cycle(11), make_keep_cycle(13), make_keep_cycle(17),
    make_keep_cycle(19)};

// For each byte of a group's flags: the offsets of its candidates in order
// (the entries past them 0) and their number. A group writes all eight
// entries and advances by the number, so no step depends on a bit scan.
struct GroupOffsets {
  std::int32_t offset[256][8];
  std::uint8_t count[256];
};

constexpr GroupOffsets make_group_offsets() {
  GroupOffsets table{};
  for (std::int32_t flags = 0; flags < 256; ++flags) {
    std::int32_t k = 0;
    for (std::int32_t c = 0; c < 8; ++c) {
      if ((flags >> c) & 1) table.offset[flags][k++] = rank_candidate_offsets[c];
    }
    table.count[flags] = static_cast<std::uint8_t>(k);
  }
  return table;
}

constexpr GroupOffsets group_offsets = make_group_offsets();

}  // namespace

std::int64_t sieve_counting_tables(std::uint64_t* words, std::uint64_t* words_count_low,
                                   std::int32_t* residues) {
  constexpr std::int64_t M = wheel_modulus_value;
  constexpr std::int64_t phi = wheel_residue_count_value;
  std::int32_t phase[sieve_prime_count] = {};  // the word's index mod each prime
  std::uint32_t below = 0;                     // rough n below the word's first integer
  std::int64_t found = 0;
  for (std::int32_t w = 0; w < rank_word_count; ++w) {
    // The last word runs 29 integers past M; the sieve goes on there as in
    // the next period, since M + r and r have the same prime factors <= 19.
    std::uint32_t flags = ~0u;
    for (std::int32_t j = 0; j < sieve_prime_count; ++j) {
      flags &= keep_cycles[j].keep[phase[j]];
      if (++phase[j] == sieve_primes[j]) phase[j] = 0;
    }
    words[w] = (std::uint64_t{below} << 32) | flags;
    words_count_low[w] = (std::uint64_t{flags} << 32) | below;

    const std::int32_t start = w * rank_span;
    for (std::int32_t group = 0; group < 4; ++group) {
      const std::uint32_t byte = (flags >> (8 * group)) & 0xff;
      below += group_offsets.count[byte];
      const std::int32_t base = start + 30 * group;
      // Past M lies only the next period's first group. found <= phi keeps
      // the eight writes inside the table's phi + 8 entries, should the
      // sieve ever find too many.
      if (base >= M || found > phi) continue;
      std::int32_t* out = residues + found;
      for (std::int32_t k = 0; k < 8; ++k) out[k] = base + group_offsets.offset[byte][k];
      found += group_offsets.count[byte];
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
  // One block for the three, 7.9 MB: four huge pages where there are any.
  constexpr std::size_t front_bytes = rank_word_front_padding * sizeof(std::uint64_t);
  constexpr std::size_t word_bytes =
      front_bytes + (rank_word_count + rank_word_padding) * sizeof(std::uint64_t);
  constexpr std::size_t bytes =
      2 * word_bytes + (wheel_residue_count_value + rough_residue_padding) * sizeof(std::int32_t);
  auto* block = static_cast<unsigned char*>(allocate_lasting_table(bytes));
  if (block == nullptr) {
    throw error("cannot allocate the counting tables (" + std::to_string(bytes) + " bytes)");
  }
  auto* words = reinterpret_cast<std::uint64_t*>(block + front_bytes);
  auto* words_count_low = reinterpret_cast<std::uint64_t*>(block + word_bytes + front_bytes);
  auto* residues = reinterpret_cast<std::int32_t*>(block + 2 * word_bytes);
  std::memset(block, 0, 2 * word_bytes);
  const std::int64_t found = sieve_counting_tables(words, words_count_low, residues);
  if (found != wheel_residue_count_value) {
    throw error("internal error: " + std::to_string(found) + " rough residues");
  }
  wheel.wheel_prime_count = 3 + sieve_prime_count;  // 2, 3, 5 and the sieve's primes
  wheel.first_rough_prime = residues[1];
  wheel.wheel_modulus = static_cast<std::int32_t>(wheel_modulus_value);
  wheel.wheel_residue_count = static_cast<std::int32_t>(found);
  rough_rank_words = words;
  rough_rank_words_count_low = words_count_low;
  rough_residues = residues;
}

void prepare_counting_tables() {
  static std::once_flag once;
  std::call_once(once, build_counting_tables);
}

}  // namespace roughpi
