# D_2(y) by brute force, the oracle of the library tests: the ordered pairs
# (a, b) of integers above 1 with no prime factor up to 19 and a * b <= y.
# Both are at least 23, so a <= y / 23; for each such a, the count of b up
# to y / a is read from a running count r of those numbers.
# Cost: about 9 y / 23 steps and y / 23 numbers of memory.
# Usage: awk -v y=Y -f rough_pair_count.awk
BEGIN {
  m = int(y / 23)
  r[1] = 0
  for (n = 2; n <= m; n++)
    r[n] = r[n - 1] + (n % 2 && n % 3 && n % 5 && n % 7 && n % 11 && n % 13 && n % 17 && n % 19)
  s = 0
  for (a = 23; a <= m; a++)
    if (r[a] > r[a - 1]) s += r[int(y / a)]
  print s
}
