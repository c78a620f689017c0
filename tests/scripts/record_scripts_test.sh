#!/usr/bin/env bash
# compare.py and plot.py on the records of two real short runs of roughpi
# (one thread and two), and on copies of them edited with known answers: times
# scaled so that the geometric mean over rows of 0.1 s has a value worked out
# here, runs whose U-test p-values are worked out by hand, a count marked
# wrong, another schema. The PNG is decoded here (zlib, no PIL) to see that
# both panels hold colour; the SVG is parsed for its labels.
# Usage: record_scripts_test.sh PATH-TO-roughpi SCRIPTS-FOLDER [PYTHON]
# PYTHON (default /usr/bin/python3) must have matplotlib.
set -u
[ $# -ge 2 ] || { echo "usage: $0 ROUGHPI SCRIPTS-FOLDER [PYTHON]" >&2; exit 2; }
roughpi=$(realpath "$1")
scripts=$(realpath "$2")
py=${3:-/usr/bin/python3}
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok $*"; }
[ -x "$roughpi" ] || fail "no program at $1"
[ -f "$scripts/compare.py" ] && [ -f "$scripts/plot.py" ] || fail "no compare.py and plot.py in $2"
"$py" -c 'import matplotlib' 2>/dev/null || fail "$py has no matplotlib (apt-get install python3-matplotlib)"
tmp=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || fail "cannot enter $tmp"

# run CMD...: status, out and err of one command.
run() { "$@" >out 2>err; status=$?; out=$(cat out); err=$(cat err); }
compare() { run "$py" "$scripts/compare.py" "$@"; }
plot() { run "$py" "$scripts/plot.py" "$@"; }
# tool NAME ARGS...: the helper below; in $(...) follow it with || exit 1.
tool() { "$py" tool.py "$@" || fail "tool $*"; }
# one_error_line WHAT PATTERN: status 2, nothing on stdout, one stderr line matching.
one_error_line() {
  [ "$status" -eq 2 ] || fail "$1: status $status, expected 2 (stderr: $err)"
  [ -z "$out" ] || fail "$1: printed on stdout: $out"
  [ "$(wc -l <err)" -eq 1 ] || fail "$1: not one line on stderr: $err"
  [[ "$err" == *$2* ]] || fail "$1: stderr does not name '$2': $err"
}

cat >tool.py <<'EOF'
# Edits copies of records and reads the scripts' output, independently of them.
import json, math, struct, sys, zlib, xml.etree.ElementTree as ET

def load(p): return json.load(open(p))
def save(rec, p): json.dump(rec, open(p, "w"), indent=1)
def die(msg): print(msg, file=sys.stderr); sys.exit(1)

def set_runs(row, ms):
    s = sorted(ms); n = len(s)
    row["ms"] = ms
    row["median_ms"] = s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2
    row["min_ms"], row["max_ms"] = s[0], s[-1]

def scale(row, f): set_runs(row, [v * f for v in row["ms"]])

def md_rows(path):
    """The body rows of the first Markdown table: {x: cells}."""
    rows, seen_rule = {}, False
    for line in open(path, encoding="utf-8"):
        if not line.startswith("|"):
            if seen_rule: break
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if set(cells[0]) <= set("-:"): seen_rule = True; continue
        if seen_rule: rows[cells[0]] = cells
    return rows

def name(row): return f"10^{row['exponent']}"

def cmd_eligible(a, b):
    """Common x with both medians >= 100 ms."""
    rb = {r["x"]: r for r in load(b)["rows"]}
    print(sum(1 for r in load(a)["rows"] if r["x"] in rb
              and r["median_ms"] >= 100 and rb[r["x"]]["median_ms"] >= 100))

def cmd_table(md, a, b):
    """Every common x has the ratio of medians and a p-value in [0, 1]."""
    rows, ra = md_rows(md), {r["x"]: r for r in load(a)["rows"]}
    common = [r for r in load(b)["rows"] if r["x"] in ra]
    if not common or sorted(rows) != sorted(name(r) for r in common):
        die(f"table rows {sorted(rows)}, expected the common x")
    for r in common:
        cells, ma = rows[name(r)], ra[r["x"]]["median_ms"]
        if ma > 0 and abs(float(cells[5]) - r["median_ms"] / ma) > 0.0005 + 1e-9:
            die(f"{name(r)}: ratio {cells[5]}, expected {r['median_ms'] / ma:.4f}")
        if not 0 <= float(cells[6]) <= 1:
            die(f"{name(r)}: p {cells[6]}")

def cmd_scaled(a, out_a, out_b, out_wrong_growth):
    """Medians set to known values, B = A times known factors; prints the
    geometric mean of the factors over rows of >= 100 ms on both sides and
    their number. A's growth is refitted over its rows of >= 1000 ms."""
    rec = load(a)
    targets = [20, 60, 150, 300, 800, 2000, 5000]
    factors = [3.0, 0.5, 2.0, 0.25, 1.5, 5.0, 0.9]
    other, used = json.loads(json.dumps(rec)), []
    for j, (row, brow) in enumerate(zip(rec["rows"], other["rows"])):
        t, f = targets[j % 7] * 10 ** (j // 7), factors[j % 7]
        scale(row, t / row["median_ms"])
        set_runs(brow, [v * f for v in row["ms"]])
        if row["median_ms"] >= 100 and brow["median_ms"] >= 100: used.append(f)
    slow = [r for r in rec["rows"] if r["median_ms"] >= 1000]
    pts = [(math.log(int(r["x"])), math.log(r["median_ms"])) for r in slow]
    mx, my = sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)
    e = sum((x - mx) * (y - my) for x, y in pts) / sum((x - mx) ** 2 for x, y in pts)
    rec["growth"] = {"exponent": e, "rows": [r["x"] for r in slow]}
    save(rec, out_a); save(other, out_b)
    rec["growth"]["exponent"] = e + 0.1
    save(rec, out_wrong_growth)
    print(f"{math.exp(sum(map(math.log, used)) / len(used)):.3f} {len(used)} {e:.2f}")

def cmd_pvalues(a, b, out_a, out_b):
    """Runs whose two-sided U-test p is known: separated samples, exact
    2/252; one pair out of order, exact 4/252; one tie (5 in both), normal
    approximation with tie correction, U = 0.5, var = 25/12 * (11 - 6/90),
    z = (12 - 0.5)/sqrt(var) = 2.4096, p = erfc(z/sqrt 2) = 0.0160; equal
    samples, 1; three runs on one side, no test."""
    ra, rb = load(a), load(b)
    cases = [([1, 2, 3, 4, 5], [6, 7, 8, 9, 10], 2 / 252),
             ([1, 2, 3, 4, 6], [5, 7, 8, 9, 10], 4 / 252),
             ([1, 2, 3, 4, 5], [5, 6, 7, 8, 9], 0.0160),
             ([1, 1, 2, 2, 3], [2, 1, 3, 1, 2], 1.0),
             ([1, 2, 3], [4, 5, 6, 7, 8], None)]
    for (ma, mb, p), row, brow in zip(cases, ra["rows"], rb["rows"]):
        set_runs(row, [float(v) for v in ma]); set_runs(brow, [float(v) for v in mb])
        print(name(row), "-" if p is None else p)
    save(ra, out_a); save(rb, out_b)

def cmd_p_of(md, x):
    print(md_rows(md)[x][6])

def cmd_edit(a, out, what, x=None):
    rec = load(a)
    if what == "schema": rec["schema"] = "roughpi-record/2"
    if what == "wrong": next(r for r in rec["rows"] if r["x"] == x)["verified"] = False
    save(rec, out)

def cmd_field(a, *path):
    v = load(a)
    for k in path: v = v[int(k)] if isinstance(v, list) else v[k]
    print(v)

def cmd_png(path):
    """Size from IHDR, > 100 x 100; decoded, each half holds coloured pixels."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n": die("no PNG signature")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])[0]:
            die(f"bad CRC in chunk {kind}")
        pos += 12 + n
        if kind == b"IHDR": ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT": idat += body
        elif kind == b"IEND": break
    w, h, depth, ctype, _, _, interlace = ihdr
    if w <= 100 or h <= 100: die(f"image of {w} x {h}")
    if depth != 8 or ctype not in (2, 6) or interlace: die(f"PNG format {ihdr} not decoded here")
    bpp, raw = (3 if ctype == 2 else 4), zlib.decompress(idat)
    stride, prev, i, coloured = w * bpp, bytearray(w * bpp), 0, [0, 0]
    for y in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
        for k in range(stride):
            a = line[k - bpp] if k >= bpp else 0
            b, c = prev[k], (prev[k - bpp] if k >= bpp else 0)
            if f == 1: line[k] = (line[k] + a) & 255
            elif f == 2: line[k] = (line[k] + b) & 255
            elif f == 3: line[k] = (line[k] + ((a + b) >> 1)) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[k] = (line[k] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for px in range(w):
            r, g, bl = line[px * bpp:px * bpp + 3]
            if max(r, g, bl) - min(r, g, bl) > 60: coloured[2 * px // w] += 1
        prev = line
    if min(coloured) < 500: die(f"coloured pixels left, right: {coloured}")
    print(f"{w} x {h}, coloured pixels left {coloured[0]}, right {coloured[1]}")

def cmd_svg(path, *wanted):
    texts = " ".join(t.text or "" for t in ET.parse(path).iter() if t.tag.endswith("text"))
    for s in wanted:
        if s not in texts: die(f"SVG text has no '{s}': {texts[:300]}")

if __name__ == "__main__":
    globals()["cmd_" + sys.argv[1]](*sys.argv[2:])
EOF

# Real records: one thread and two.
for t in 1 2; do
  rec=$([ "$t" = 1 ] && echo A.json || echo B.json)
  timeout 600 "$roughpi" --table --to 1e7 --runs 5 -t "$t" --export-json "$rec" >/dev/null 2>roughpi.err \
    || fail "roughpi -t $t: status $?: $(cat roughpi.err)"
  [ -s "$rec" ] || fail "roughpi -t $t wrote no $rec"
done
ok "records of roughpi -t 1 and -t 2"

compare A.json B.json
[ "$status" -eq 0 ] || fail "compare A B: status $status: $err"
grep -q '^geometric mean' out || fail "compare A B: no geometric mean line: $out"
eligible=$(tool eligible A.json B.json) || exit 1
if [ "$eligible" -eq 0 ]; then
  grep -q '^geometric mean of B/A: no row of at least 0.1 s on both sides$' out \
    || fail "compare A B: rows all under 0.1 s, but: $(grep '^geometric mean' out)"
else
  grep -q '^geometric mean of B/A: [0-9.]* over' out || fail "compare A B: $(grep '^geometric mean' out)"
fi
grep -q 'p (U test)' out || fail "compare A B: no p column: $out"
ok "compare A B: exit 0, geometric mean line"

compare --markdown A.json B.json
[ "$status" -eq 0 ] || fail "compare --markdown: status $status: $err"
grep -q '^| x | A median ms | A min..max | B median ms | B min..max | B/A | p (U test) | check |$' out \
  || fail "compare --markdown: no table header: $out"
tool table out A.json B.json
grep -q '^geometric mean' out || fail "compare --markdown: no geometric mean line"
ok "compare --markdown: a table, every common x with its ratio and a p-value"

scaled=$(tool scaled A.json A2.json B2.json A2-wrong-growth.json) || exit 1
read -r gm used exponent <<<"$scaled"
compare A2.json B2.json
[ "$status" -eq 0 ] || fail "compare A2 B2: status $status: $err"
grep -qx "geometric mean of B/A: $gm over $used rows of at least 0.1 s on both sides" out \
  || fail "compare A2 B2: expected $gm over $used rows, got: $(grep '^geometric mean' out)"
ok "geometric mean over the rows of 0.1 s on both sides: $gm over $used rows"

tool pvalues A.json B.json A3.json B3.json >expected-p
compare --markdown A3.json B3.json
[ "$status" -eq 0 ] || fail "compare A3 B3: status $status: $err"
while read -r x p; do
  got=$(tool p_of out "$x") || exit 1
  if [ "$p" = "-" ]; then
    [ "$got" = "–" ] || fail "p at $x with 3 runs: '$got', expected –"
  else
    "$py" -c "import sys; sys.exit(abs(float('$got') - $p) > 0.005 * $p)" \
      || fail "p at $x: $got, expected $p"
  fi
done <expected-p
ok "U-test p-values: exact 2/252 and 4/252, tie-corrected 0.0160, equal runs 1, – for 3 runs"

x5=$(tool field A.json rows 4 x) || exit 1
e5=$(tool field A.json rows 4 exponent) || exit 1
tool edit B.json B-wrong.json wrong "$x5"
compare A.json B-wrong.json
[ "$status" -eq 1 ] || fail "compare with a wrong count: status $status, expected 1"
grep -q "WRONG COUNT.*x=$x5 " err || fail "compare: no stderr line naming x=$x5: $err"
grep -q "WRONG COUNT.*x=$x5 " out || fail "compare: no stdout line naming x=$x5: $out"
grep -q "^ *10^$e5 .* – *– *WRONG COUNT in B$" out || fail "compare: the row of x=$x5 not flagged, or with a ratio: $out"
ok "a count not verified: exit 1, x=$x5 named"

tool edit A.json schema2.json schema
printf '{"schema": "roughpi-record/1", "rows": [' >truncated.json
compare A.json schema2.json;   one_error_line "wrong schema" "schema2.json: schema is \"roughpi-record/2\""
compare A.json truncated.json; one_error_line "not JSON" "truncated.json: not JSON"
compare A.json missing.json;   one_error_line "missing file" "missing.json: cannot read"
compare A.json;                one_error_line "one record" "two records or more"
ok "bad input: exit 2 and one stderr line naming the file and the problem"

plot A.json B.json -o plot.png
[ "$status" -eq 0 ] || fail "plot png: status $status: $err"
png=$(tool png plot.png) || exit 1
ok "plot.png: $png"

cpu=$(tool field A.json machine cpu) || exit 1
walk=$(tool field A.json run walk) || exit 1
plot A2.json B.json -o plot.svg
[ "$status" -eq 0 ] && [ -z "$err" ] || fail "plot svg: status $status: $err"
tool svg plot.svg "$cpu, walk $walk, 1 thread" "$cpu, walk $walk, 2 threads" \
  "time ∝ x^$exponent" "k = 1" "Time by tuple length k"
ok "plot.svg: both series, the growth line x^$exponent, the shares by k"
plot A2-wrong-growth.json -o wrong-growth.svg
[ "$status" -eq 0 ] && [[ "$err" == *"A2-wrong-growth.json: growth exponent"*"differs from"* ]] \
  || fail "plot: a growth exponent unlike its rows not reported: $status $err"
plot B-wrong.json -o wrong.png
[ "$status" -eq 1 ] && [[ "$err" == *"WRONG COUNT"*"x=$x5 "* ]] || fail "plot, wrong count: $status $err"
ok "plot: a wrong growth exponent reported, a wrong count exit 1"

plot A.json -o plot.pdf; one_error_line "plot to .pdf" "must end in .png or .svg"
plot schema2.json -o x.png; one_error_line "plot, wrong schema" "schema2.json: schema is"
ok "plot: bad input exit 2 and one stderr line"

# An interpreter without matplotlib: the python3 first on PATH when it lacks
# it (a pyenv one does), else this one without its site packages (-S).
bare=()
onpath=$(command -v python3 || true)
if [ -n "$onpath" ] && ! "$onpath" -c 'import matplotlib' 2>/dev/null; then bare=("$onpath")
elif ! "$py" -S -c 'import matplotlib' 2>/dev/null; then bare=("$py" -S)
fi
if [ ${#bare[@]} -gt 0 ]; then
  run "${bare[@]}" "$scripts/plot.py" A.json -o bare.png
  one_error_line "plot without matplotlib (${bare[*]})" "apt-get install python3-matplotlib"
  [ ! -e bare.png ] || fail "plot without matplotlib wrote bare.png"
  ok "plot without matplotlib (${bare[*]}): exit 2, how to get it"
else
  echo "note: no interpreter without matplotlib found; its message is not checked"
fi
echo "ok all"
