#!/usr/bin/env bash
# Remakes the recorded-performance section of docs/performance.md from the
# run records in results/: the comparison table by compare.py, the per-row
# tables by each record's own Markdown export, and the growth plot by
# plot.py. Nothing in that section is typed by hand. Run it after adding or replacing a record
# (roughpi --table --export-json results/NAME.json --export-markdown results/NAME.md).
# Usage: scripts/results.sh [PYTHON]   (default /usr/bin/python3, which has
# Debian's python3-matplotlib)
set -euo pipefail
cd "$(dirname "$0")/.."
python=${1:-/usr/bin/python3}
shopt -s nullglob
records=(results/*.json)
[ ${#records[@]} -gt 0 ] || { echo "results.sh: no record in results/" >&2; exit 2; }

"$python" scripts/plot.py "${records[@]}" -o results/growth.png
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo "<!-- results: made by scripts/results.sh from results/*.json; do not edit by hand -->"
  echo
  echo "Each record in \`results/\`, as its own Markdown export (median of the"
  echo "runs per row, ± half the spread between the fastest and slowest run):"
  for record in "${records[@]}"; do
    echo
    echo "\`${record}\`:"
    echo
    cat "${record%.json}.md"
  done
  echo
  echo "The records against the first, by \`scripts/compare.py --markdown\`:"
  echo
  "$python" scripts/compare.py --markdown "${records[@]}"
  echo
  echo "![time against x, log-log, with the fitted growth; the share of each tuple length](../results/growth.png)"
  echo
  echo "<!-- results: end -->"
} >"$section"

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
echo "docs/performance.md and results/growth.png remade from ${#records[@]} records"
