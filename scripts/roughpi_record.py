"""Reads the run records of `roughpi --table --export-json FILE` (schema
roughpi-record/1) for compare.py and plot.py.

A record is checked whole when it is read, so a script works on a record whose
every field it uses has the right type, or stops with one line naming the file
and the first problem. Integers that may pass 2^53 are decimal strings in the
record and become Python ints here; times stay floats. Fields the scripts do
not use are not checked, so a writer may add fields. Cost: linear in the size
of the record.
"""

import json
import math
import os
import sys

SCHEMA = "roughpi-record/1"


class BadRecord(Exception):
    """A record that cannot be used; the message names the problem."""


def fail_bad_input(program, message):
    """One line on stderr, exit status 2: the scripts' rule for bad input."""
    print(f"{program}: {message}", file=sys.stderr)
    sys.exit(2)


def _where(path, place):
    return f"{path}: {place}" if place else path


def _field(obj, key, kinds, place, path, nullable=False):
    if not isinstance(obj, dict) or key not in obj:
        raise BadRecord(_where(path, f"{place} has no '{key}'"))
    value = obj[key]
    if value is None and nullable:
        return None
    # bool is an int in Python: a count or a time given as true is still wrong.
    if isinstance(value, bool) and bool not in kinds or not isinstance(value, kinds):
        names = " or ".join(k.__name__ for k in kinds)
        raise BadRecord(_where(path, f"{place}'{key}' is {json.dumps(value)[:40]}, not {names}"))
    if isinstance(value, float) and not math.isfinite(value):
        raise BadRecord(_where(path, f"{place}'{key}' is not finite"))
    return value


def _decimal(obj, key, place, path):
    text = _field(obj, key, (str,), place, path)
    if not text.isascii() or not text.isdigit():
        raise BadRecord(_where(path, f"{place}'{key}' is '{text[:40]}', not a decimal integer string"))
    return int(text)


def _time(obj, key, place, path):
    value = float(_field(obj, key, (int, float), place, path))
    if value < 0:
        raise BadRecord(_where(path, f"{place}'{key}' is negative"))
    return value


class TupleCount:
    __slots__ = ("i", "k", "seconds")

    def __init__(self, i, k, seconds):
        self.i, self.k, self.seconds = i, k, seconds


class Row:
    __slots__ = ("x", "exponent", "pi", "verified", "ms", "median_ms", "min_ms",
                 "max_ms", "tuple_counts")

    def name(self):
        """x as 10^e when it is that power of ten, else its digits."""
        if isinstance(self.exponent, int) and self.x == 10 ** self.exponent:
            return f"10^{self.exponent}"
        return str(self.x)


class Record:
    def __init__(self, path):
        self.path = path
        self.cpu = ""
        self.walk = ""
        self.threads = 0
        self.runs = 0
        self.start = ""
        self.cpu_share = None
        self.build_type = ""
        self.warnings = []
        self.rows = []
        self.growth_exponent = None
        self.growth_rows = []

    def label(self):
        threads = f"{self.threads} thread" + ("" if self.threads == 1 else "s")
        return f"{self.cpu}, walk {self.walk}, {threads}"

    def row_by_x(self):
        return {row.x: row for row in self.rows}


def _reject_constant(name):
    # Python's json accepts NaN and Infinity, which JSON does not have.
    raise ValueError(f"'{name}' is not a JSON number")


def load(path):
    """The record in the file at path; raises BadRecord on any problem."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise BadRecord(f"{path}: cannot read: {e.strerror or e}") from None
    try:
        top = json.loads(data.decode("utf-8"), parse_constant=_reject_constant)
    except UnicodeDecodeError:
        raise BadRecord(f"{path}: not UTF-8 text") from None
    except json.JSONDecodeError as e:
        raise BadRecord(f"{path}: not JSON ({e.msg} at line {e.lineno} column {e.colno})") from None
    except ValueError as e:
        raise BadRecord(f"{path}: not JSON ({e})") from None
    if not isinstance(top, dict):
        raise BadRecord(f"{path}: not a run record (a JSON {type(top).__name__}, not an object)")
    schema = top.get("schema")
    if schema != SCHEMA:
        shown = "missing" if schema is None else json.dumps(schema)[:40]
        raise BadRecord(f"{path}: schema is {shown}, expected \"{SCHEMA}\"")

    rec = Record(path)
    machine = _field(top, "machine", (dict,), "the record", path)
    rec.cpu = _field(machine, "cpu", (str,), "machine ", path)
    run = _field(top, "run", (dict,), "the record", path)
    rec.walk = _field(run, "walk", (str,), "run ", path)
    rec.threads = _field(run, "threads", (int,), "run ", path)
    rec.runs = _field(run, "runs", (int,), "run ", path)
    rec.start = run.get("start") if isinstance(run.get("start"), str) else ""
    share = run.get("cpu_share")
    rec.cpu_share = share if isinstance(share, (int, float)) and not isinstance(share, bool) else None
    build = top.get("build")
    if isinstance(build, dict) and isinstance(build.get("build_type"), str):
        rec.build_type = build["build_type"]
    warnings = top.get("warnings", [])
    if not isinstance(warnings, list) or not all(isinstance(w, str) for w in warnings):
        raise BadRecord(f"{path}: 'warnings' is not a list of strings")
    rec.warnings = warnings

    rows = _field(top, "rows", (list,), "the record", path)
    seen = set()
    for n, obj in enumerate(rows, 1):
        place = f"row {n} "
        if not isinstance(obj, dict):
            raise BadRecord(f"{path}: row {n} is not an object")
        row = Row()
        row.x = _decimal(obj, "x", place, path)
        place = f"row x={row.x} "
        if row.x in seen:
            raise BadRecord(f"{path}: x={row.x} has two rows")
        seen.add(row.x)
        row.exponent = obj.get("exponent")
        row.pi = _decimal(obj, "pi", place, path)
        row.verified = _field(obj, "verified", (bool,), place, path)
        ms = _field(obj, "ms", (list,), place, path)
        if not ms:
            raise BadRecord(f"{path}: {place}has no run in 'ms'")
        row.ms = [_time({"ms": v}, "ms", place, path) for v in ms]
        row.median_ms = _time(obj, "median_ms", place, path)
        row.min_ms = _time(obj, "min_ms", place, path)
        row.max_ms = _time(obj, "max_ms", place, path)
        # The three summarise one list, so they are ordered whatever the rounding.
        if not row.min_ms <= row.median_ms <= row.max_ms:
            raise BadRecord(f"{path}: {place}has min_ms <= median_ms <= max_ms out of order")
        row.tuple_counts = []
        for m, t in enumerate(_field(obj, "tuple_counts", (list,), place, path), 1):
            tplace = f"{place}tuple count {m} "
            row.tuple_counts.append(TupleCount(_field(t, "i", (int,), tplace, path),
                                               _field(t, "k", (int,), tplace, path),
                                               _time(t, "seconds", tplace, path)))
        rec.rows.append(row)

    growth = _field(top, "growth", (dict,), "the record", path)
    rec.growth_exponent = _field(growth, "exponent", (int, float), "growth ", path, nullable=True)
    grows = _field(growth, "rows", (list,), "growth ", path)
    rec.growth_rows = [_decimal({"rows": g}, "rows", "growth ", path) for g in grows]
    missing = [g for g in rec.growth_rows if g not in seen]
    if missing:
        raise BadRecord(f"{path}: growth names x={missing[0]}, which has no row")
    return rec


def load_all(program, paths):
    """Every record, or one line on stderr and exit status 2 at the first bad one."""
    records = []
    for path in paths:
        try:
            records.append(load(path))
        except BadRecord as e:
            fail_bad_input(program, str(e))
    return records


def script_name():
    return os.path.basename(sys.argv[0]) or "python"
