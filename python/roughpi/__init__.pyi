from typing import Callable, Optional, SupportsIndex

__version__: str

def pi(
    x: SupportsIndex,
    *,
    threads: Optional[SupportsIndex] = None,
    progress: Optional[Callable[[float], object]] = None,
) -> int:
    """The number of primes up to x, exactly, for 0 <= x <= 10**22.

    Raises TypeError (not an integer, or a bool), ValueError (out of range),
    MemoryError (memory, such as the tables, cannot be allocated),
    RuntimeError (a thread cannot be started), KeyboardInterrupt (Ctrl-C).
    """

def tuple_count(
    y: SupportsIndex,
    k: SupportsIndex,
    *,
    threads: Optional[SupportsIndex] = None,
    progress: Optional[Callable[[float], object]] = None,
) -> int:
    """D_k(y): ordered k-tuples of rough integers above 1 with product <= y.

    Raises as pi() does.
    """

def tuple_counts(y: SupportsIndex, *, threads: Optional[SupportsIndex] = None) -> list[int]:
    """[D_1(y), D_2(y), ...] up to the last that is not 0; raises as pi() does."""

def threads() -> int:
    """The threads a count uses when it is not told."""

def set_threads(n: SupportsIndex) -> None:
    """Sets the default threads (1..1024); 0 restores the CPUs of the process."""

def walk() -> str:
    """The walk of the pair steps chosen for this CPU."""
