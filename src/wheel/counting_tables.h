// The tables a count reads, sieved straight from the wheel: the compact rank
// words (compact_rank.h) and the ordered rough residues (rough_residues.h),
// without the 38.8 MB rough_prefix and rough_gaps they are otherwise derived
// from.
//
// A rough number is coprime to 30, so one period is M / 30 = 323323 groups of
// 30 integers with 8 candidates each: one byte of flags per group, and four
// bytes are the flag half of a rank word (the word's bit 8j + c is candidate c
// of its j-th group). Which candidates of word w a prime p in 7..19 divides
// depends only on w mod p (a word spans 120 integers, and 120 p is a multiple
// of p), so each word's flags are the AND of five entries of precomputed
// cycles 7, 11, 13, 17 and 19 words long; no integer is divided. A running
// count of the flags gives the words' rank halves, and each group's flags
// give its residues from a table of 256 x 8 offsets.
// Cost: one pass over the 80831 words (five table reads each, four group
// lookups, no division) writing 7.9 MB: less than the page faults of the
// memory it fills (timed by bench/wheel/counting_tables_bench).
#pragma once

#include <cstdint>

namespace roughpi {

// Fills rank_word_count words of each form and phi + rough_residue_padding
// residues, exactly as build_wheel_tables derives them from its tables.
// Returns the number of rough residues found in one period (phi).
std::int64_t sieve_counting_tables(std::uint64_t* words, std::uint64_t* words_count_low,
                                   std::int32_t* residues);

// build_counting_tables (declared in wheel_tables.h) allocates the three
// tables and fills them with this.

// The counting tables alone (what planning, tallies and the devices read),
// built once per process, from any thread.
void prepare_counting_tables();

// What a walk of `count` b after rough v, R(v) = rank_v, subtracts from its
// sum of R(floor(m / b) + 1) to make L(m, v): the sum of R(b) + 1 over its b,
// which are consecutive rough numbers from the one after v on,
// R(b) = R(v) + 1 + j for the j-th.
inline std::int64_t queued_walk_offset(std::int64_t rank_v, std::int64_t count) {
  return count * (rank_v + 2) + count * (count - 1) / 2;
}

}  // namespace roughpi
