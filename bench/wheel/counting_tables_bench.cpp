// The sieve of the counting tables (wheel/counting_tables.h), the whole of
// roughpi's table build for every walk but the literal one: into tables
// already in memory, and into freshly allocated ones, whose first touch of
// each page is part of what a starting process pays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wheel/compact_rank.h"
#include "wheel/counting_tables.h"
#include "wheel/rough_residues.h"

namespace {

using namespace roughpi;

constexpr std::int64_t residue_entries = wheel_residue_count_value + rough_residue_padding;

void sieve_warm(benchmark::State& state) {
  std::vector<std::uint64_t> words(rank_word_count), words_count_low(rank_word_count);
  std::vector<std::int32_t> residues(residue_entries);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sieve_counting_tables(words.data(), words_count_low.data(), residues.data()));
    benchmark::ClobberMemory();
  }
}

void sieve_fresh(benchmark::State& state) {
  for (auto _ : state) {
    auto* words = static_cast<std::uint64_t*>(std::malloc(rank_word_count * sizeof(std::uint64_t)));
    auto* words_count_low =
        static_cast<std::uint64_t*>(std::malloc(rank_word_count * sizeof(std::uint64_t)));
    auto* residues = static_cast<std::int32_t*>(std::malloc(residue_entries * sizeof(std::int32_t)));
    benchmark::DoNotOptimize(sieve_counting_tables(words, words_count_low, residues));
    benchmark::ClobberMemory();
    std::free(words);
    std::free(words_count_low);
    std::free(residues);
  }
}

BENCHMARK(sieve_warm)->Unit(benchmark::kMillisecond);
BENCHMARK(sieve_fresh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
