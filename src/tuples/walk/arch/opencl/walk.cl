// The walk of the pair step on an OpenCL device: for each of `count` rough b
// after v, R(floor(m / b) + 1), R(X) the number of rough n < X, summed per
// work item over `chunk` consecutive b (the last item fewer); the host adds
// the items' sums in 128 bits and takes off the walk's offset (the sum of
// R(b) + 1, an arithmetic series), which leaves L(m, v). Everything is
// integer arithmetic and exact: m < 2^63, b <= sqrt(m) < 2^32, so m / b is
// one 64-bit division and q + 1 <= m / 23 + 1 < 2^63; R reads the compact
// rank words (a word per 120 integers: its low 32 bits flag the rough ones
// among the 32 candidates coprime to 30, its high 32 bits the rank at its
// start). A work item's sum is below chunk * 2^63 / 23 * (1658880 / 9699690)
// + chunk: for chunk <= 64 below 2^62, inside 64 bits.
// The b of the walk are base + residues[index + j], the index wrapping to 0
// and the base growing by M at phi, as the CPU's walks read them.
// Cost per b: one 64-bit division, one by M, a table read and a popcount.

#define WHEEL_M 9699690UL
#define WHEEL_PHI 1658880UL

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

__kernel void walk_rank_sums(ulong m, ulong base, uint index, ulong count, uint chunk,
                             __global const ulong* words, __global const int* residues,
                             __global ulong* sums) {
  const ulong item = get_global_id(0);
  const ulong first = item * chunk;
  if (first >= count) return;
  const ulong last = min(first + chunk, count);
  ulong i = (ulong)index + first;
  ulong b_base = base + (i / WHEEL_PHI) * WHEEL_M;
  uint at = (uint)(i % WHEEL_PHI);
  ulong sum = 0;
  for (ulong j = first; j < last; ++j) {
    const ulong b = b_base + (ulong)residues[at];
    sum += rank_of(m / b + 1, words);
    if (++at == WHEEL_PHI) {
      at = 0;
      b_base += WHEEL_M;
    }
  }
  sums[item] = sum;
}
