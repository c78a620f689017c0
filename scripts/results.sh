#!/usr/bin/env bash
# Remakes the recorded-performance section of docs/performance.md from the
# run records in results/: one table row per machine (the record's CPU name)
# and thread count, from the newest record of each (by its start time), an
# index of every record with a link to its own Markdown export, and the growth
# plot of those newest records by plot.py. Every record is read and checked
# by roughpi_record.py (a wrong count is marked in the table, and plot.py
# then fails). Nothing in that section is typed by hand; the page is written
# only once the section and the plot are made. Run it after adding or
# replacing a record (roughpi --table --export-json results/NAME.json
# --export-markdown results/NAME.md).
# Usage: scripts/results.sh [PYTHON]   (default /usr/bin/python3, which has
# Debian's python3-matplotlib)
set -euo pipefail
cd "$(dirname "$0")/.."
python=${1:-/usr/bin/python3}
shopt -s nullglob
records=(results/*.json)
[ ${#records[@]} -gt 0 ] || { echo "results.sh: no record in results/" >&2; exit 2; }

section=$(mktemp)
newest=$(mktemp)
trap 'rm -f "$section" "$newest"' EXIT

# The section into $section, the newest records' paths (one a line) into $newest.
"$python" - "$section" "$newest" "${records[@]}" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, "scripts")
import roughpi_record
from roughpi_record import shown

section_path, newest_path, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
records = roughpi_record.load_all("results.sh", paths)
for rec in records:  # fields the shared reader does not keep, from the checked file
    top = json.load(open(rec.path, encoding="utf-8"))
    rec.version = str((top.get("program") or {}).get("version") or "–")

def cell(text):
    return shown(text).replace("|", "\\|") or "–"

def seconds(ms):
    s = ms / 1000
    if s < 1:
        return f"{ms:.3g} ms"
    return f"{s:.2f} s" if s < 10 else f"{s:.1f} s" if s < 100 else f"{s:.0f} s"

def time_of(row):
    return seconds(row.median_ms) + ("" if row.right else " WRONG COUNT")

def link(rec):
    stem = os.path.splitext(os.path.basename(rec.path))[0]
    target = f"results/{stem}.md" if os.path.isfile(f"results/{stem}.md") else rec.path
    return f"[{cell(stem)}](../{target})"

# The newest record of each CPU name and thread count; ties by file name.
newest = {}
for rec in sorted(records, key=lambda r: (r.start, r.path)):
    newest[(rec.cpu, rec.threads)] = rec
chosen = [newest[key] for key in sorted(newest)]
exponents = sorted({row.exponent for rec in chosen for row in rec.rows})[-4:]

out = ["<!-- results: made by scripts/results.sh from results/*.json; do not edit by hand -->", "",
       "The newest record of each machine and thread count: the median time of",
       "each row (every row's count checked against the published π(10^n)),",
       "the fitted growth over the rows from 1 s on, and the share of the CPU",
       "the run got.", "",
       "| machine | threads | walk | version | recorded | "
       + " | ".join(f"10^{e}" for e in exponents) + " | growth | CPU share | record |",
       "|---|---:|---|---|---|" + "---:|" * len(exponents) + "---:|---:|---|"]
for rec in chosen:
    rows = {row.exponent: row for row in rec.rows}
    times = [time_of(rows[e]) if e in rows else "–" for e in exponents]
    growth = "–" if rec.growth_exponent is None else f"x^{rec.growth_exponent:.2f}"
    share = "–" if rec.cpu_share is None else f"{rec.cpu_share:.3f}"
    out.append(f"| {cell(rec.cpu)} | {rec.threads} | {cell(rec.walk)} | {cell(rec.version)} | "
               f"{cell(rec.start[:10])} | " + " | ".join(times)
               + f" | {growth} | {share} | {link(rec)} |")
out += ["", "Every record in `results/`, newest first, each with its whole table in",
        "its own Markdown export:", "",
        "| record | recorded | machine | walk | threads | runs per row | version | largest x | its time |",
        "|---|---|---|---|---:|---:|---|---|---:|"]
for rec in sorted(records, key=lambda r: (r.start, r.path), reverse=True):
    top = max(rec.rows, key=lambda row: row.exponent, default=None)
    largest = "–" if top is None else f"10^{top.exponent}"
    out.append(f"| {link(rec)} | {cell(rec.start[:10])} | {cell(rec.cpu)} | {cell(rec.walk)} | "
               f"{rec.threads} | {rec.runs} | {cell(rec.version)} | {largest} | "
               f"{'–' if top is None else time_of(top)} |")
out += ["", "![time against x, log-log, with the fitted growth, for the newest records; "
        "the share of each tuple length](../results/growth.png)", "", "<!-- results: end -->", ""]
open(section_path, "w", encoding="utf-8").write("\n".join(out))
open(newest_path, "w", encoding="utf-8").write("".join(rec.path + "\n" for rec in chosen))
PY

mapfile -t plotted <"$newest"
"$python" scripts/plot.py "${plotted[@]}" -o results/growth.png

# Replace the section between the markers in docs/performance.md.
"$python" - "$section" <<'PY'
import re, sys
section = open(sys.argv[1], encoding="utf-8").read()
page = open("docs/performance.md", encoding="utf-8").read()
pattern = re.compile(r"<!-- results: made by.*?<!-- results: end -->\n", re.S)
if not pattern.search(page):
    sys.exit("results.sh: docs/performance.md has no results section to replace")
open("docs/performance.md", "w", encoding="utf-8").write(pattern.sub(lambda _: section, page, count=1))
PY
echo "docs/performance.md and results/growth.png remade from ${#records[@]} records (${#plotted[@]} plotted)"
