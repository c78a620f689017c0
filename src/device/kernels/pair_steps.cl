// The pair steps of the deep levels on an OpenCL device: a work item takes
// one pair step of a three-factor level's run (multiplicity 1, v^3 <= n) and
// does all of it, the closed forms' range counts and the walk:
//   m = floor(n / v),  s = floor(sqrt(m)),
//   up = R(s + 1) - R(v) - 1 (the b walked; s >= v since m >= v^2),
//   closed = (R(floor(m / v) + 1) - R(v) - 1) + up,
//   L = sum over the up rough b after v of R(floor(m / b) + 1) - R(b) - 1,
// and the host adds W / 2 * closed + W / 6 + W * L for it in 128 bits (the
// weights of the CPU's pair step with multiplicity 1). Built after walk.cl,
// whose rank_of, wheel constants and residue table it uses.
// The host sends only steps with n < 2^48 and m = floor(n / v) < 2^32 (so
// v < 2^16, R(v) < 2^14 and s < 2^16): every quotient but n / v is a 32-bit
// division. The input word is n * 2^16 + R(v); the output words are L, and
// closed * 2^16 + up, each inside its bits: up < R(2^16 + 1) < 2^14,
// closed < 2 * R(2^32 / 23 + 1) < 2^26, L < up * R(2^32 / 23 + 1) < 2^39.
// The root: the float root of m (within one of the exact root: float rounds
// m < 2^32 by a relative 2^-24, the root by less than 2^-8 of it), then
// corrected both ways by exact 64-bit squares.
// Cost per step: one 64-bit division, two 32-bit ones and the walk's, one
// 32-bit division, a table read and a popcount per b.

__kernel void pair_step_sums(__global const ulong* steps, uint step_count, __global const ulong* words,
                             __global const int* residues, __global ulong* sums) {
  const uint item = get_global_id(0);
  if (item >= step_count) return;
  const ulong word = steps[item];
  const ulong n = word >> 16;
  const uint rank_v = (uint)(word & 0xffff);
  const uint v = (uint)residues[rank_v];  // R(v) < phi: v in the first period
  const uint m = (uint)(n / v);
  ulong s = (ulong)sqrt((float)m);
  while (s * s > m) --s;
  while ((s + 1) * (s + 1) <= m) ++s;
  const uint above_v = (uint)rank_of(m / v + 1, words) - rank_v - 1;
  const uint up = (uint)rank_of(s + 1, words) - rank_v - 1;
  ulong walk = 0;
  for (uint r = rank_v + 1; r <= rank_v + up; ++r) {
    const uint b = (uint)residues[r];  // r < R(2^16 + 1) < phi: the first period
    walk += rank_of(m / b + 1, words) - r - 1;
  }
  sums[2 * item] = walk;
  sums[2 * item + 1] = ((ulong)(above_v + up) << 16) | up;
}
