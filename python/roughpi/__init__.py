"""roughpi: exact prime counts pi(x) and tuple counts D_k(y) of rough numbers.

pi(x) for 0 <= x <= 10**22 is counted combinatorially (Linnik's identity
and Moebius inversion over ordered tuples of rough numbers, those with no
prime factor up to 19), on as many threads as asked, with the GIL released.
Ctrl-C stops a count within about a second; a progress callable can follow
it.

>>> import roughpi
>>> roughpi.pi(10**12)
37607912018
>>> roughpi.tuple_count(10**6, 2)
228269
"""

from ._roughpi import (
    __version__,
    pi,
    set_threads,
    threads,
    tuple_count,
    tuple_counts,
    walk,
)

__all__ = ["pi", "tuple_count", "tuple_counts", "threads", "set_threads", "walk", "__version__"]
