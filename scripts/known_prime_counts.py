"""The published pi(10^n), n = 1..22, that compare.py and plot.py check every
row's count against: the values of the program's own table
(src/primes/known_prime_counts.cpp), to which primes_tests holds this file
line by line. Cost: none, a table.
"""

# One entry a line, "    n: pi(10^n),", as the test that reads this file expects.
PI_OF_POWER_OF_TEN = {
    1: 4,
    2: 25,
    3: 168,
    4: 1229,
    5: 9592,
    6: 78498,
    7: 664579,
    8: 5761455,
    9: 50847534,
    10: 455052511,
    11: 4118054813,
    12: 37607912018,
    13: 346065536839,
    14: 3204941750802,
    15: 29844570422669,
    16: 279238341033925,
    17: 2623557157654233,
    18: 24739954287740860,
    19: 234057667276344607,
    20: 2220819602560918840,
    21: 21127269486018731928,
    22: 201467286689315906290,
}
