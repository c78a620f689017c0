#!/usr/bin/env python3
"""The table bench/compare.sh prints: per benchmark, the median time of the
baseline build's runs and of the work tree's, and their ratio (new /
baseline), from the Google Benchmark JSON files of the rounds of each side
(or, with --wall, from files of one wall time in seconds per line).

A benchmark only one side has is listed with "-" on the other side and
counted below the table; one that reported an error on a side (a walk the
CPU lacks) shows its message there. Only iteration entries are read, so
aggregates of --benchmark_repetitions do not count twice. Medians rest on
every run of every round: a side with R rounds and K repetitions has R * K
times per benchmark. Cost: linear in the size of the files.

Usage: compare_report.py [--cpu-time] [--wall] BASE_LABEL NEW_LABEL
           --base FILE... --new FILE...
"""
import json
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def fail(message):
    print(f"compare_report.py: {message}", file=sys.stderr)
    sys.exit(2)


def read_side(files, field, wall):
    """Name -> list of times in ns, name -> error message, names in order."""
    times, errors, order = {}, {}, []
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                if wall:
                    rows = [{"name": "(whole program)", field: float(line), "time_unit": "s"}
                            for line in f if line.strip()]
                else:
                    # A program whose filter matched nothing leaves the file empty.
                    text = f.read()
                    rows = json.loads(text).get("benchmarks", []) if text.strip() else []
        except (OSError, ValueError) as e:
            fail(f"cannot read '{path}': {e}")
        for row in rows:
            name = row.get("name")
            if not isinstance(name, str) or row.get("run_type", "iteration") != "iteration":
                continue
            if name not in times and name not in errors:
                order.append(name)
            if row.get("error_occurred"):
                errors[name] = str(row.get("error_message", "error"))
                continue
            unit = UNIT_NS.get(row.get("time_unit", "ns"))
            value = row.get(field)
            if unit is None or not isinstance(value, (int, float)):
                fail(f"'{path}': benchmark '{name}' has no {field} in a known unit")
            times.setdefault(name, []).append(value * unit)
    return times, errors, order


def shown(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.4g} {unit}"
    return f"{ns:.4g} ns"


def cell(times, errors, name):
    if name in times:
        values = times[name]
        middle = statistics.median(values)
        spread = (max(values) - min(values)) / middle * 50 if middle > 0 else 0.0
        return middle, f"{shown(middle)} ±{spread:.0f}%"
    if name in errors:
        return None, "skipped: " + errors[name]
    return None, "-"


def main(argv):
    field, wall, labels, base, new, target = "real_time", False, [], [], [], None
    for arg in argv:
        if arg == "--cpu-time":
            field = "cpu_time"
        elif arg == "--wall":
            wall = True
        elif arg == "--base":
            target = base
        elif arg == "--new":
            target = new
        elif target is None:
            labels.append(arg)
        else:
            target.append(arg)
    if len(labels) != 2 or not base or not new:
        fail("usage: compare_report.py [--cpu-time] [--wall] BASE_LABEL NEW_LABEL --base FILE... --new FILE...")
    base_times, base_errors, base_order = read_side(base, field, wall)
    new_times, new_errors, new_order = read_side(new, field, wall)
    names = base_order + [n for n in new_order if n not in set(base_order)]
    if not names:
        fail("no benchmark ran on either side (a --benchmark_filter that matches none?)")
    rows = []
    for name in names:
        b, b_text = cell(base_times, base_errors, name)
        n, n_text = cell(new_times, new_errors, name)
        ratio = f"{n / b:.3f}" if b and n is not None else "-"
        rows.append((name, b_text, n_text, ratio))
    heads = ("benchmark", f"baseline {labels[0]}", labels[1], "new/base")
    widths = [max(len(r[c]) for r in rows + [heads]) for c in range(4)]
    print("  ".join(h.ljust(w) for h, w in zip(heads, widths)).rstrip())
    for row in rows:
        print("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
    only_base = [n for n in names if n not in new_times and n not in new_errors]
    only_new = [n for n in names if n not in base_times and n not in base_errors]
    if only_base:
        print(f"{len(only_base)} benchmark(s) only in the baseline build")
    if only_new:
        print(f"{len(only_new)} benchmark(s) not in the baseline build")
    what = "wall" if wall else field.replace("_", " ")
    print(f"medians of {what} over every run; ± is half the range as a share of the median")


if __name__ == "__main__":
    main(sys.argv[1:])
