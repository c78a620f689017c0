#!/usr/bin/env python3
"""Reads a roughpi run record with Python's own JSON parser and checks it
against the schema "roughpi-record/1": every field present with its type, no
field unknown, and what is derived (median, least, greatest, ratio, growth)
agreeing with the times. With a CSV or Markdown file of the same run, checks
that they hold the same rows and times.

Usage: check_record.py JSON [CSV [MARKDOWN]]
Prints, for the calling test to compare with independent counts:
  row X PI VERIFIED RUNS
  tuple X I K Y D WALKED_B PAIR_STEPS
  arg TEXT            (each command-line argument, in JSON with ASCII escapes)
  warning TEXT
Exits 1 with a message at the first fault."""
import csv
import json
import math
import sys


def fail(message):
    print("record fault: " + message)
    sys.exit(1)


def keys(obj, expected, where):
    if not isinstance(obj, dict):
        fail(f"{where} is not an object")
    if set(obj) != set(expected):
        fail(f"{where} has keys {sorted(obj)}, expected {sorted(expected)}")


def kind(value, types, where):
    # bool is an int in Python: keep them apart.
    if isinstance(value, bool) and bool not in types:
        fail(f"{where} = {value!r} is a bool")
    if not isinstance(value, types):
        fail(f"{where} = {value!r} is not {types}")


def integer_string(value, where):
    kind(value, (str,), where)
    if not value.isdigit() or (len(value) > 1 and value[0] == "0"):
        fail(f"{where} = {value!r} is not a decimal integer")
    return int(value)


def close(a, b):
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    record = json.loads(raw.decode("utf-8"))  # strict: the file must be UTF-8
    keys(record, ["schema", "program", "build", "machine", "run", "rows", "growth", "warnings"], "record")
    if record["schema"] != "roughpi-record/1":
        fail("schema " + repr(record["schema"]))
    keys(record["program"], ["name", "version"], "program")
    if record["program"]["name"] != "roughpi":
        fail("program name")
    kind(record["program"]["version"], (str,), "program.version")
    build = record["build"]
    keys(build, ["compiler", "build_type", "flags", "sanitizers"], "build")
    for field in ["compiler", "build_type", "flags"]:
        kind(build[field], (str,), "build." + field)
    kind(build["sanitizers"], (bool,), "build.sanitizers")

    machine = record["machine"]
    keys(machine, ["cpu", "vendor", "features", "logical_cpus", "usable_cpus", "memory_bytes", "os"], "machine")
    kind(machine["cpu"], (str,), "machine.cpu")
    if not machine["cpu"]:
        fail("machine.cpu is empty")
    kind(machine["vendor"], (str,), "machine.vendor")
    kind(machine["features"], (list,), "machine.features")
    for feature in machine["features"]:
        kind(feature, (str,), "machine.features[]")
    for field in ["logical_cpus", "usable_cpus"]:
        kind(machine[field], (int,), "machine." + field)
        if machine[field] < 1:
            fail("machine." + field)
    if machine["usable_cpus"] > machine["logical_cpus"]:
        fail("more usable than logical CPUs")
    if machine["memory_bytes"] is not None:
        kind(machine["memory_bytes"], (int,), "machine.memory_bytes")
    keys(machine["os"], ["name", "version"], "machine.os")
    kind(machine["os"]["name"], (str,), "machine.os.name")
    kind(machine["os"]["version"], (str,), "machine.os.version")

    run = record["run"]
    keys(run, ["start", "command_line", "walk", "threads", "runs", "load_average", "cpu_share"], "run")
    start = run["start"]
    kind(start, (str,), "run.start")
    if len(start) != 20 or start[4] != "-" or start[10] != "T" or start[-1] != "Z":
        fail("run.start " + repr(start))
    kind(run["command_line"], (list,), "run.command_line")
    for arg in run["command_line"]:
        kind(arg, (str,), "run.command_line[]")
    kind(run["walk"], (str,), "run.walk")
    kind(run["threads"], (int,), "run.threads")
    kind(run["runs"], (int,), "run.runs")
    if run["load_average"] is not None:
        kind(run["load_average"], (list,), "run.load_average")
        if len(run["load_average"]) != 3:
            fail("run.load_average has not 3 entries")
        for value in run["load_average"]:
            kind(value, (int, float), "run.load_average[]")
    if run["cpu_share"] is not None:
        kind(run["cpu_share"], (int, float), "run.cpu_share")

    rows = record["rows"]
    kind(rows, (list,), "rows")
    previous_median = None
    out = []
    for n, row in enumerate(rows):
        where = f"rows[{n}]"
        keys(row, ["x", "exponent", "pi", "verified", "ms", "median_ms", "min_ms", "max_ms", "ratio",
                   "tuple_counts"], where)
        x = integer_string(row["x"], where + ".x")
        kind(row["exponent"], (int,), where + ".exponent")
        if x != 10 ** row["exponent"]:
            fail(where + ": x is not 10^exponent")
        pi = integer_string(row["pi"], where + ".pi")
        kind(row["verified"], (bool,), where + ".verified")
        ms = row["ms"]
        kind(ms, (list,), where + ".ms")
        if len(ms) != run["runs"]:
            fail(where + f": {len(ms)} times for {run['runs']} runs")
        for value in ms:
            kind(value, (int, float), where + ".ms[]")
        ordered = sorted(ms)
        middle = len(ordered) // 2
        median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
        if not close(row["median_ms"], median):
            fail(where + f": median_ms {row['median_ms']} is not the median of {ms}")
        if not close(row["min_ms"], ordered[0]) or not close(row["max_ms"], ordered[-1]):
            fail(where + ": min_ms or max_ms")
        if previous_median is None or previous_median == 0:
            if row["ratio"] is not None:
                fail(where + ": ratio should be null")
        elif not close(row["ratio"], median / previous_median):
            fail(where + f": ratio {row['ratio']} is not {median / previous_median}")
        previous_median = median
        kind(row["tuple_counts"], (list,), where + ".tuple_counts")
        for t in row["tuple_counts"]:
            keys(t, ["i", "k", "y", "d", "seconds", "walked_b", "pair_steps"], where + ".tuple_counts[]")
            kind(t["i"], (int,), "i")
            kind(t["k"], (int,), "k")
            kind(t["seconds"], (int, float), "seconds")
            values = [integer_string(t[f], where + ".tuple_counts[]." + f)
                      for f in ["y", "d", "walked_b", "pair_steps"]]
            out.append("tuple %d %d %d %d %d %d %d" % (x, t["i"], t["k"], *values))
        out.append("row %d %d %s %d" % (x, pi, "true" if row["verified"] else "false", len(ms)))

    growth = record["growth"]
    keys(growth, ["exponent", "rows"], "growth")
    slow = [row for row in rows if row["median_ms"] >= 1000]
    if [integer_string(x, "growth.rows[]") for x in growth["rows"]] != [int(row["x"]) for row in slow]:
        fail("growth.rows are not the rows of median >= 1000 ms")
    if len(slow) < 2:
        if growth["exponent"] is not None:
            fail("growth.exponent should be null")
    else:
        u = [math.log(int(row["x"])) for row in slow]
        v = [math.log(row["median_ms"]) for row in slow]
        mu, mv = sum(u) / len(u), sum(v) / len(v)
        slope = sum((a - mu) * (b - mv) for a, b in zip(u, v)) / sum((a - mu) ** 2 for a in u)
        if abs(growth["exponent"] - slope) > 1e-3:
            fail(f"growth.exponent {growth['exponent']} is not {slope}")
    kind(record["warnings"], (list,), "warnings")
    for warning in record["warnings"]:
        kind(warning, (str,), "warnings[]")

    if len(sys.argv) > 2:
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            lines = list(csv.reader(f))
        if lines[0] != ["x", "exponent", "pi", "verified", "run", "ms", "walk", "threads", "cpu"]:
            fail("CSV header " + repr(lines[0]))
        expected = []
        for row in rows:
            for r, value in enumerate(row["ms"]):
                expected.append([row["x"], str(row["exponent"]), row["pi"], "true" if row["verified"] else "false",
                                 str(r + 1), value, run["walk"], str(run["threads"]), machine["cpu"]])
        if len(lines) - 1 != len(expected):
            fail(f"CSV has {len(lines) - 1} lines, expected {len(expected)}")
        for got, want in zip(lines[1:], expected):
            if got[:5] != want[:5] or not close(float(got[5]), want[5]) or got[6:] != want[6:]:
                fail(f"CSV line {got} is not {want}")
    if len(sys.argv) > 3:
        with open(sys.argv[3], encoding="utf-8") as f:
            text = f.read().split("\n")
        if machine["cpu"] not in text[0] or run["walk"] not in text[0]:
            fail("Markdown first line " + repr(text[0]))
        if text[2] != "| x | π(x) | median ms | ± | ratio |":
            fail("Markdown header " + repr(text[2]))
        table = [line for line in text[4:] if line.startswith("| ")]
        if len(table) != len(rows):
            fail("Markdown has %d rows, expected %d" % (len(table), len(rows)))
        for line, row in zip(table, rows):
            cells = [c.strip() for c in line.strip("|").split("|")]
            ratio = "–" if row["ratio"] is None else "%.2f" % row["ratio"]
            spread = (row["max_ms"] - row["min_ms"]) / 2
            if (cells[0] != row["x"] or cells[1] != row["pi"] or abs(float(cells[2]) - row["median_ms"]) > 6e-4
                    or abs(float(cells[3]) - spread) > 6e-4 or cells[4] != ratio):
                fail(f"Markdown row {cells} does not match {row}")

    for line in out:
        print(line)
    for arg in run["command_line"]:
        print("arg " + json.dumps(arg, ensure_ascii=True))
    for warning in record["warnings"]:
        print("warning " + warning)


main()
