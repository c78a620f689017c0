// The walk of the pair step on an OpenCL device, for a batch of walks cut
// into chunks of at most 64 consecutive rough b: a work item sums, over its
// chunk's b, R(floor(m / b) + 1), R(X) the number of rough n < X. The host
// adds the chunks' sums, times their walks' weights, in 128 bits and takes
// off each walk's offset (the sum of R(b) + 1, an arithmetic series), which
// leaves L(m, v). A chunk is two words: m, and first * 128 + count, where
// first is R(b) of its first b (b <= sqrt(m) < 2^32: first < 2^30) and
// count is 1..64. The b of rank r is (r / phi) * M + residues[r % phi].
// Everything is integer arithmetic and exact: m < 2^63, so m / b is one
// 64-bit division and q + 1 <= m / 23 + 1 < 2^63; R reads the compact rank
// words (a word per 120 integers: its low 32 bits flag the rough ones among
// the 32 candidates coprime to 30, its high 32 bits the rank at its start).
// A chunk's sum is below 64 * (2^63 / 23 * (1658880 / 9699690) + 1) < 2^62.
// Cost per b: one 64-bit division, one by M, a table read and a popcount.

#define WHEEL_M 9699690UL
#define WHEEL_PHI 1658880U

// How many of a word's 32 candidates lie below offset o (0..119).
__constant uchar candidates_below[128] = {
#define ROW(k) 8 * k + 0, 8 * k + 0, 8 * k + 1, 8 * k + 1, 8 * k + 1, 8 * k + 1, 8 * k + 1, 8 * k + 1, \
               8 * k + 2, 8 * k + 2, 8 * k + 2, 8 * k + 2, 8 * k + 3, 8 * k + 3, 8 * k + 4, 8 * k + 4, \
               8 * k + 4, 8 * k + 4, 8 * k + 5, 8 * k + 5, 8 * k + 6, 8 * k + 6, 8 * k + 6, 8 * k + 6, \
               8 * k + 7, 8 * k + 7, 8 * k + 7, 8 * k + 7, 8 * k + 7, 8 * k + 7
    ROW(0), ROW(1), ROW(2), ROW(3), 0, 0, 0, 0, 0, 0, 0, 0};
#undef ROW

// R(x) for x >= 0.
inline ulong rank_of(ulong x, __global const ulong* words) {
  const ulong periods = x / WHEEL_M;
  const uint r = (uint)(x - periods * WHEEL_M);
  const uint w = r / 120;
  const uint below = candidates_below[r - w * 120];
  const ulong word = words[w];
  const ulong mask = (1UL << below) - 1;
  return periods * WHEEL_PHI + (word >> 32) + popcount(word & mask);
}

__kernel void walk_chunk_sums(__global const ulong* chunks, uint chunk_count,
                              __global const ulong* words, __global const int* residues,
                              __global ulong* sums) {
  const uint item = get_global_id(0);
  if (item >= chunk_count) return;
  const ulong m = chunks[2 * item];
  const ulong place = chunks[2 * item + 1];
  const uint first = (uint)(place >> 7);
  const uint count = (uint)(place & 127);
  ulong b_base = (ulong)(first / WHEEL_PHI) * WHEEL_M;
  uint at = first % WHEEL_PHI;
  ulong sum = 0;
  for (uint j = 0; j < count; ++j) {
    const ulong b = b_base + (ulong)residues[at];
    sum += rank_of(m / b + 1, words);
    if (++at == WHEEL_PHI) {
      at = 0;
      b_base += WHEEL_M;
    }
  }
  sums[item] = sum;
}
