// The walk of the pair step on an OpenCL device, for a batch of walks cut
// into chunks of at most 4096 consecutive rough b: a work item sums, over
// its chunk's b, R(floor(m / b) + 1), R(X) the number of rough n < X, in
// 128 bits (two words out). The host adds the chunks' sums, times their
// walks' weights, in 128 bits and takes off each walk's offset (the sum of
// R(b) + 1, an arithmetic series), which leaves L(m, v). A chunk is two
// words: m, and first * 8192 + count, where first is R(b) of its first b
// (b <= sqrt(m) < 2^32: first < 2^30) and count is 1..4096. The b of rank r
// is (r / phi) * M + residues[r % phi].
// The quotient floor(m / b) is taken one of three ways, chosen by the host
// with -DROUGHPI_QUOTIENT=1, 2 or 3 (quotient() below): a 64-bit integer
// division; an FP64 estimate and one exact integer correction; FP32
// estimates in three rounds and one exact correction (no double anywhere,
// for devices without fp64). All three give floor(m / b) exactly for
// m < 2^63 and 23 <= b < 2^32, on any conforming device (the bounds assume
// only the accuracy OpenCL grants without -cl-fast-relaxed-math), and
// q + 1 <= m / 23 + 1 < 2^63. R reads the compact rank words (a word per 120
// integers: its low 32 bits flag the rough ones among the 32 candidates
// coprime to 30, its high 32 bits the rank at its start).
// A run of 64 terms sums below 64 * (2^63 / 23 * (1658880 / 9699690) + 1)
// < 2^62, in one word; the runs are added into the two words with a carry.
// Cost per b: the quotient (a division; or a reciprocal, two products and
// two 64-bit products; or a reciprocal and three rounds of a product and a
// 64-bit product), one division by the constant M, a table read and a
// popcount. walk_quotients gives the quotients alone, for tests.

#ifndef ROUGHPI_QUOTIENT
#define ROUGHPI_QUOTIENT 1
#endif

#if ROUGHPI_QUOTIENT == 2
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#endif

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

// floor(m / b) for m < 2^63, 23 <= b < 2^32.
inline ulong quotient(ulong m, uint b) {
#if ROUGHPI_QUOTIENT == 1
  return m / b;
#elif ROUGHPI_QUOTIENT == 2
  // Every rounding below (the double of m, which rounds from 2^53 on, the
  // reciprocal, each product) errs by at most an ulp, 2^-52 relative, so
  // each estimate t of x / b errs by less than |x / b| * d, d = 2^-50. First
  // estimate, of Q = m / b < 2^63 / 23 < 2^58.5: its floor q leaves
  // r = m - q * b with r / b in [-Q d, 1 + Q d), |r| < 360 b < 2^41 (exact
  // as a double, and in the wrapping 64-bit difference read as signed).
  // Second estimate, of r / b: its floor leaves r' with r' / b in
  // [-360 d, 1 + 360 d), and b * 360 d < 2^32 * 2^-41 < 1, so 0 <= r' <= b:
  // one step up at most, taken when r / b is an integer k and t rounded just
  // below k. No value is subnormal (|t| >= 2^-32 or t = 0).
  const double inverse = 1.0 / (double)b;
  ulong q = (ulong)((double)m * inverse);
  long r = (long)(m - q * b);
  const long k = (long)floor((double)r * inverse);
  q += k;
  r -= k * (long)b;
  return q + (r >= (long)b);
#elif ROUGHPI_QUOTIENT == 3
  // Single precision only. Each rounding errs by at most an ulp, 2^-23
  // relative (the float of b and of x, each product), the reciprocal by 3
  // (OpenCL allows 2.5, 3 in the embedded profile), so each estimate t of
  // x / b errs by less than |x / b| * d, d = 2^-20. A round takes k = floor(t)
  // off x / b and leaves a remainder r, r / b in [-X d, 1 + X d) for
  // |x / b| < X. Rounds from Q = m / b < 2^58.48: |r| / b < 2^38.48 + 1
  // (and |r| < m d + b < 2^44: a long holds it), then < 2^18.48 + 1.01, then
  // r / b in (-0.35, 1.35) after the third: one step down or one up. No
  // value is subnormal (|t| >= 2^-32 or t = 0).
  const float inverse = 1.0f / (float)b;
  ulong q = (ulong)floor((float)m * inverse);
  long r = (long)(m - q * b);
  for (int round = 0; round < 2; ++round) {
    const long k = (long)floor((float)r * inverse);
    q += k;
    r -= k * (long)b;
  }
  if (r < 0) return q - 1;
  return q + (r >= (long)b);
#else
#error "ROUGHPI_QUOTIENT is 1 (integer), 2 (FP64) or 3 (FP32)"
#endif
}

__kernel void walk_chunk_sums(__global const ulong* chunks, uint chunk_count,
                              __global const ulong* words, __global const int* residues,
                              __global ulong* sums) {
  const uint item = get_global_id(0);
  if (item >= chunk_count) return;
  const ulong m = chunks[2 * item];
  const ulong place = chunks[2 * item + 1];
  const uint first = (uint)(place >> 13);
  const uint count = (uint)(place & 8191);
  ulong b_base = (ulong)(first / WHEEL_PHI) * WHEEL_M;
  uint at = first % WHEEL_PHI;
  ulong low = 0, high = 0;
  for (uint j = 0; j < count;) {
    const uint run_end = min(j + 64, count);
    ulong run = 0;
    for (; j < run_end; ++j) {
      const ulong b = b_base + (ulong)residues[at];
      run += rank_of(quotient(m, (uint)b) + 1, words);
      if (++at == WHEEL_PHI) {
        at = 0;
        b_base += WHEEL_M;
      }
    }
    low += run;
    high += low < run ? 1 : 0;
  }
  sums[2 * item] = low;
  sums[2 * item + 1] = high;
}

// quotient(m, b) of each pair (m, b) of `pairs`, for tests.
__kernel void walk_quotients(__global const ulong* pairs, uint pair_count, __global ulong* quotients) {
  const uint item = get_global_id(0);
  if (item >= pair_count) return;
  quotients[item] = quotient(pairs[2 * item], (uint)pairs[2 * item + 1]);
}
