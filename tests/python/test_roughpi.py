"""The Python module as its users call it: counts against the primecount
program and brute force, every bad argument with its exception and message,
the GIL released while counting, Ctrl-C, the progress callable, and a
thread or a table that cannot be had.

Run from the build tree: PYTHONPATH=<build>/python python3 -m pytest tests/python
(ctest does this as python_module).
"""

import math
import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time
import warnings

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import roughpi

try:
    import numpy
except ImportError:  # then NumPy's own bools are not among the cases
    numpy = None

PRIMECOUNT = os.environ.get("ROUGHPI_PRIMECOUNT", "primecount")


def primecount_pi(x):
    out = subprocess.run([PRIMECOUNT, str(x)], check=True, capture_output=True, text=True).stdout
    return int(out.split()[-1])


def is_rough(n):
    return math.gcd(n, 9699690) == 1


def brute_tuples(y, k):
    """D_k(y) by the ordered recursion on the first factor, from scratch."""
    if k == 0:
        return 1
    total = 0
    a = 23
    while a * 23 ** (k - 1) <= y:
        if is_rough(a):
            total += brute_tuples(y // a, k - 1)
        a += 1
    return total


def brute_tuples_large_k(y, k, smallest=23):
    """D_k(y) for k near log_23(y): non-decreasing tuples with their orderings."""

    def walk(bound, left, low, counts):
        if left == 0:
            orderings = math.factorial(k)
            for c in counts.values():
                orderings //= math.factorial(c)
            return orderings
        total = 0
        a = low
        while a ** left <= bound:
            if is_rough(a):
                counts[a] = counts.get(a, 0) + 1
                total += walk(bound // a, left - 1, a, counts)
                counts[a] -= 1
                if counts[a] == 0:
                    del counts[a]
            a += 1
        return total

    return walk(y, k, smallest, {})


@pytest.mark.parametrize("x", [0, 1, 2, 22, 23, 24, 100, 529, 10**6, 123456789, 10**10, 10**12, 10**13])
def test_pi_against_primecount(x):
    assert roughpi.pi(x) == primecount_pi(x)


SIEVE_LIMIT = 2 * 10**6


def _sieve_counts():
    flags = bytearray([1]) * (SIEVE_LIMIT + 1)
    flags[0:2] = b"\0\0"
    for p in range(2, int(SIEVE_LIMIT**0.5) + 1):
        if flags[p]:
            flags[p * p :: p] = bytearray(len(flags[p * p :: p]))
    counts, running = [], 0
    for f in flags:
        running += f
        counts.append(running)
    return counts


PRIME_COUNTS = _sieve_counts()


@settings(max_examples=60, deadline=None, derandomize=True)
@given(st.integers(min_value=0, max_value=SIEVE_LIMIT))
def test_pi_against_a_sieve(x):
    assert roughpi.pi(x, threads=1) == PRIME_COUNTS[x]


def test_pi_same_on_one_and_two_threads():
    for x in (10**11, 31415926535):
        assert roughpi.pi(x, threads=1) == roughpi.pi(x, threads=2) == primecount_pi(x)


@pytest.mark.parametrize("y,k", [(10**4, 2), (10**5, 3), (10**6, 2), (10**7, 4)])
def test_tuple_count_against_brute_force(y, k):
    assert roughpi.tuple_count(y, k) == brute_tuples(y, k)


@pytest.mark.parametrize(
    "y,k",
    [
        (2**63 + 12345, 13),  # past 2^63
        (2**64 + 1, 13),  # past 2^64
        (3 * 2**64, 14),
        (10**22 - 1, 15),  # near the top
        (10**22, 16),
    ],
)
def test_tuple_count_past_64_bits(y, k):
    expected = brute_tuples_large_k(y, k)
    assert roughpi.tuple_count(y, k) == expected
    assert roughpi.tuple_count(y, k, threads=1) == expected


def test_tuple_counts_up_to_the_last_nonzero():
    y = 10**6
    counts = roughpi.tuple_counts(y)
    assert counts == [roughpi.tuple_count(y, k) for k in range(1, len(counts) + 1)]
    assert 23 ** len(counts) <= y < 23 ** (len(counts) + 1)
    assert counts[0] == sum(1 for n in range(23, y + 1) if is_rough(n))
    assert roughpi.tuple_counts(22) == []
    assert roughpi.tuple_count(10**22, 17) == 0


def test_index_objects_are_accepted():
    class Index:
        def __init__(self, n):
            self.n = n

        def __index__(self):
            return self.n

    assert roughpi.pi(Index(10**9)) == 50847534
    assert roughpi.tuple_count(Index(10**6), Index(2), threads=Index(1)) == brute_tuples(10**6, 2)


# 5017 digits: past the 4300 that Python converts to a string.
LONG = 123456789012345678901234567 * 10**4990 + 9876543210987


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: roughpi.pi(-1), ValueError, "'-1' is negative"),
        (lambda: roughpi.pi(10**22 + 1), ValueError, "'10000000000000000000001' is larger than 10^22"),
        (
            lambda: roughpi.pi(2**200),
            ValueError,
            "'160693804425899027554196...2792835301376' (61 characters) is larger than 10^22",
        ),
        (
            lambda: roughpi.pi(-(10**39)),
            ValueError,
            "'-10000000000000000000000...0000000000000' (41 characters) is negative",
        ),
        (
            lambda: roughpi.pi(10**1000),
            ValueError,
            "'100000000000000000000000...0000000000000' (1001 characters) is larger than 10^22",
        ),
        (
            lambda: roughpi.pi(LONG),
            ValueError,
            "'123456789012345678901234...9876543210987' (5017 characters) is larger than 10^22",
        ),
        (
            lambda: roughpi.tuple_counts(-LONG),
            ValueError,
            "'-12345678901234567890123...9876543210987' (5018 characters) is negative",
        ),
        (
            lambda: roughpi.tuple_count(100, -LONG),
            ValueError,
            "tuple length '-12345678901234567890123...9876543210987' (5018 characters) is less than 1",
        ),
        (lambda: roughpi.tuple_count(100, 0), ValueError, "tuple length '0' is less than 1"),
        (lambda: roughpi.tuple_count(100, -(2**70)), ValueError, f"tuple length '{-(2**70)}' is less than 1"),
        (lambda: roughpi.tuple_count(-5, 2), ValueError, "'-5' is negative"),
        (lambda: roughpi.tuple_counts(10**23), ValueError, "'100000000000000000000000' is larger than 10^22"),
        (lambda: roughpi.pi(1000, threads=0), ValueError, "threads must be 1..1024, not 0"),
        (lambda: roughpi.pi(1000, threads=1025), ValueError, "threads must be 1..1024, not 1025"),
        (lambda: roughpi.set_threads(-1), ValueError, "threads must be 1..1024 (or 0 for the default), not -1"),
        (
            lambda: roughpi.pi(100, threads=10**5000 - 1),
            ValueError,
            "threads must be 1..1024, not 999999999999999999999999...9999999999999 (5000 characters)",
        ),
        (
            lambda: roughpi.set_threads(10**5000),
            ValueError,
            "threads must be 1..1024 (or 0 for the default), not "
            "100000000000000000000000...0000000000000 (5001 characters)",
        ),
        (lambda: roughpi.pi(1e6), TypeError, "x must be an integer, not float"),
        (lambda: roughpi.pi(True), TypeError, "x must be an integer, not bool"),
        (lambda: roughpi.pi("1000"), TypeError, "x must be an integer, not str"),
        (lambda: roughpi.pi(b"1000"), TypeError, "x must be an integer, not bytes"),
        (lambda: roughpi.tuple_count(1000, 2.0), TypeError, "k must be an integer, not float"),
        (lambda: roughpi.tuple_count(1000, False), TypeError, "k must be an integer, not bool"),
        (lambda: roughpi.pi(1000, threads=1.5), TypeError, "threads must be an integer, not float"),
        (lambda: roughpi.pi(1000, progress=5), TypeError, "progress must be callable"),
        (lambda: roughpi.pi(None), TypeError, None),
        (lambda: roughpi.pi(), TypeError, None),
        (lambda: roughpi.pi(1000, 2), TypeError, None),  # threads is keyword-only
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message


def numpy_like_bool(name, value):
    """A stand-in for NumPy's bool scalar (numpy.bool_, named numpy.bool in
    NumPy 2), whose __index__ only warns and gives 0 or 1."""

    def index(self):
        warnings.warn("it will be an error for 'np.bool_' scalars to be interpreted as an index", DeprecationWarning)
        return int(value)

    return type(name, (), {"__module__": "numpy", "__index__": index, "__bool__": lambda self: value})()


BOOLS = [
    pytest.param(numpy_like_bool("bool_", True), id="stand-in numpy.bool_"),
    pytest.param(numpy_like_bool("bool", False), id="stand-in numpy.bool"),
]
if numpy is not None:
    BOOLS += [pytest.param(numpy.True_, id="numpy.True_"), pytest.param(numpy.False_, id="numpy.False_")]


@pytest.mark.parametrize("value", BOOLS)
@pytest.mark.parametrize(
    "call,name",
    [
        (lambda v: roughpi.pi(v), "x"),
        (lambda v: roughpi.tuple_count(10**6, v), "k"),
        (lambda v: roughpi.pi(1000, threads=v), "threads"),
    ],
)
def test_numpy_bools_are_refused(call, name, value):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(TypeError) as raised:
            call(value)
    assert str(raised.value) == f"{name} must be an integer, not {type(value).__name__}"


# A child whose address space is capped a little above what it holds after
# the import (RLIMIT_AS; RLIMIT_NPROC binds no root), so that a count's
# thread stacks (the count's own thread, then the team's) or the counting
# tables (one mapping of about 10 MB) do not fit. Thread stacks are the size
# RLIMIT_STACK has when the child starts (glibc takes it from there), and one
# malloc arena keeps threads from reserving address space of their own. Once
# the cap is lifted, the next count is exact.
LIMITED_CHILD = r"""
import resource, sys, roughpi
headroom, threads = int(sys.argv[1]), int(sys.argv[2])
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + headroom, hard))
try:
    roughpi.pi(10**6, threads=threads)
except Exception as failure:
    print(f"{type(failure).__name__}: {failure}")
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
print(roughpi.pi(10**6, threads=threads))
"""

MB = 2**20


@pytest.mark.parametrize(
    "stack,headroom,threads,expected",
    [
        pytest.param(
            64 * MB,
            32 * MB,
            1,
            r"RuntimeError: cannot start the thread of the count: Resource temporarily unavailable",
            id="no room for the stack of the thread that runs the count",
        ),
        pytest.param(
            64 * MB,
            160 * MB,
            2,
            r"RuntimeError: cannot start counting thread 2 of 2: Resource temporarily unavailable",
            id="room for that one and the first of a team of two",
        ),
        pytest.param(
            1 * MB,
            6 * MB,
            1,
            r"MemoryError: cannot allocate the counting tables \(\d+ bytes\)",
            id="room for the threads but not the tables",
        ),
    ],
)
def test_a_thread_or_table_that_cannot_be_had(stack, headroom, threads, expected):
    def stack_size():
        resource.setrlimit(resource.RLIMIT_STACK, (stack, resource.getrlimit(resource.RLIMIT_STACK)[1]))

    child = subprocess.run(
        [sys.executable, "-c", LIMITED_CHILD, str(headroom), str(threads)],
        capture_output=True,
        text=True,
        env=dict(os.environ, MALLOC_ARENA_MAX="1"),
        preexec_fn=stack_size,
        timeout=120,
    )
    assert child.returncode == 0, child.stderr
    failure, count = child.stdout.splitlines()
    assert re.fullmatch(expected, failure), failure
    assert int(count) == PRIME_COUNTS[10**6]


def test_threads_version_walk():
    default = roughpi.threads()
    assert 1 <= default <= 1024
    roughpi.set_threads(3)
    try:
        assert roughpi.threads() == 3
        assert roughpi.pi(10**9) == 50847534
    finally:
        roughpi.set_threads(0)
    assert roughpi.threads() == default
    assert roughpi.__version__ == os.environ.get("ROUGHPI_VERSION", roughpi.__version__)
    assert roughpi.walk() in {"literal", "compact", "avx2", "avx512", "neon", "neon-recip"}


def test_the_gil_is_released_while_counting():
    ticks = 0
    stop = threading.Event()

    def tick():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.05)
        before = ticks
        assert roughpi.pi(10**13, threads=1) == 346065536839
        during = ticks - before
    finally:
        stop.set()
        ticker.join()
    # A count that held the GIL would leave the ticker a switch or two.
    assert during > 1000


def test_two_threads_count_at_once():
    results = {}

    def count(x):
        results[x] = roughpi.pi(x, threads=1)

    threads = [threading.Thread(target=count, args=(x,)) for x in (10**12, 2 * 10**12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {10**12: 37607912018, 2 * 10**12: primecount_pi(2 * 10**12)}


def test_progress_is_monotone_and_ends_at_one():
    shares = []
    assert roughpi.pi(10**13, threads=2, progress=shares.append) == 346065536839
    assert shares, "progress was never called"
    assert shares == sorted(shares)
    assert shares[-1] == 1.0
    assert all(0.0 <= s <= 1.0 for s in shares)


def test_an_exception_in_progress_stops_the_count():
    class Enough(Exception):
        pass

    calls = []

    def progress(share):
        calls.append(share)
        if len(calls) == 3:
            raise Enough("stop here")

    started = time.monotonic()
    with pytest.raises(Enough, match="stop here"):
        roughpi.pi(10**20, progress=progress)
    assert len(calls) == 3
    assert time.monotonic() - started < 60  # pi(10^20) itself takes hours
    assert roughpi.pi(10**10) == 455052511


def test_tqdm_style_progress():
    """The docs' example: a bar updated by the share done."""

    class Bar:
        def __init__(self):
            self.n = 0.0

        def update(self, delta):
            self.n += delta

    bar = Bar()

    def follow(share):
        bar.update(share - bar.n)

    roughpi.tuple_count(10**15, 3, progress=follow)
    assert bar.n == 1.0


CHILD = r"""
import sys, time, roughpi
print("counting", flush=True)
try:
    roughpi.pi(10**19)
except KeyboardInterrupt:
    print("interrupted", flush=True)
print(roughpi.pi(10**11), flush=True)
"""


@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT is POSIX")
def test_ctrl_c_stops_a_count_and_the_next_is_exact():
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=os.environ
    )
    try:
        assert child.stdout.readline().strip() == "counting"
        time.sleep(1.0)  # inside the count (planning or counting)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        assert child.stdout.readline().strip() == "interrupted"
        stopped_after = time.monotonic() - sent
        assert child.stdout.readline().strip() == "4118054813"
        assert child.wait(timeout=120) == 0, child.stderr.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert stopped_after < 2.0


def test_example_plot_runs_headless(tmp_path):
    example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "tuple_counts_plot.py")
    out = tmp_path / "plot.png"
    env = dict(os.environ, MPLBACKEND="Agg")
    subprocess.run([sys.executable, example, str(out)], check=True, env=env, timeout=300)
    assert out.stat().st_size > 1000
