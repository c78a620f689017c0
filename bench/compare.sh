#!/usr/bin/env bash
# Measures the work tree against a baseline commit: exports BASELINE_REF
# (git archive, so the work tree and its index are left alone), builds it
# and the work tree, each in Release with -DROUGHPI_BUILD_BENCH=ON in a
# folder of its own (ccache if present), then runs the named programs of
# both builds interleaved, round by round, the side that goes first
# alternating, pinned to one CPU with taskset where it exists, and prints per
# benchmark the median time of each side and the ratio new / baseline
# (bench/compare_report.py). Google Benchmark's own compare.py (Debian:
# libbenchmark-tools, with python3-scipy) is run on the same runs as well
# when it can be, for its U test.
#   bench/compare.sh [OPTIONS] BASELINE_REF [BENCHMARK...] [-- BENCHMARK-ARGS]
#   bench/compare.sh [OPTIONS] --program 'PROGRAM ARGS' BASELINE_REF
# BENCHMARK is a Google Benchmark program of bench/ (walk_bench, ...), each
# run with --benchmark_format=json and BENCHMARK-ARGS (--benchmark_filter=..);
# --program times a whole process (roughpi-bench, roughpi or a program of
# bench/) on both sides, wall time per run.
# Options:
#   --runs N     rounds of runs (default 5)
#   --cpus LIST  taskset CPU list to pin to (default: the last CPU); "none"
#   --work DIR   keep the exports and builds in DIR (reused: later runs build
#                only what changed); default a temporary folder, removed on exit
#   --jobs N     build jobs (default 2)
#   --cpu-time   compare CPU time instead of real time
#   --tree DIR   the work tree to measure (default: the one holding this script)
# Cost: two Release builds of the library (ccache makes the second and later
# ones quick), then RUNS runs of each program on each side.
set -euo pipefail

me=compare.sh
die() { echo "$me: $*" >&2; exit 2; }
usage() {
  sed -n '12,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=""

runs=5 cpus="" work="" jobs=2 time_field="" ref=""
programs=() benchmarks=() bench_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] || die "--runs needs a number"; runs=$2; shift 2 ;;
    --cpus) [ $# -ge 2 ] || die "--cpus needs a CPU list or 'none'"; cpus=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || die "--work needs a folder"; work=$2; shift 2 ;;
    --jobs) [ $# -ge 2 ] || die "--jobs needs a number"; jobs=$2; shift 2 ;;
    --program) [ $# -ge 2 ] || die "--program needs a command line"; programs+=("$2"); shift 2 ;;
    --cpu-time) time_field=--cpu-time; shift ;;
    --tree) [ $# -ge 2 ] || die "--tree needs a folder"
      root=$(git -C "$2" rev-parse --show-toplevel 2>/dev/null) || die "'$2' is not a git work tree"
      shift 2 ;;
    -h|--help) usage ;;
    --) shift; bench_args=("$@"); break ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) if [ -z "$ref" ]; then ref=$1; else benchmarks+=("$1"); fi; shift ;;
  esac
done
[ -n "$ref" ] || die "no BASELINE_REF given (see --help)"
[ -n "$root" ] || root=$(git -C "$here" rev-parse --show-toplevel 2>/dev/null) ||
  die "$here is not inside a git work tree (give --tree DIR)"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs '$runs' is not a positive number"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "--jobs '$jobs' is not a positive number"
[ ${#benchmarks[@]} -gt 0 ] || [ ${#programs[@]} -gt 0 ] ||
  die "name a benchmark program (e.g. walk_bench) or give --program 'COMMAND'"
[ ${#bench_args[@]} -eq 0 ] || [ ${#benchmarks[@]} -gt 0 ] ||
  die "arguments after -- are for benchmark programs, and none is named"
commit=$(git -C "$root" rev-parse --verify --quiet "$ref^{commit}") ||
  die "'$ref' is not a commit of $root"
short=$(git -C "$root" rev-parse --short "$commit")
command -v cmake >/dev/null || die "cmake is not installed"
command -v python3 >/dev/null || die "python3 is not installed"

if [ -z "$cpus" ]; then
  cpus=$(( $(nproc) - 1 ))
fi
pin=()
if [ "$cpus" != none ]; then
  if command -v taskset >/dev/null && taskset -c "$cpus" true 2>/dev/null; then
    pin=(taskset -c "$cpus")
  elif command -v taskset >/dev/null; then
    die "cannot pin to CPUs '$cpus' (taskset refuses them)"
  else
    echo "$me: taskset not found: the runs are not pinned" >&2
  fi
fi

if [ -n "$work" ]; then
  mkdir -p "$work" || die "cannot make the folder '$work'"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/roughpi-compare.XXXXXX") || die "no temporary folder"
  trap 'rm -rf "$work"' EXIT
fi
trap 'exit 130' INT TERM
runs_dir="$work/runs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"

# The baseline's sources, exported once per commit.
source_dir="$work/baseline-src"
if [ "$(cat "$source_dir/.roughpi-commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  git -C "$root" archive "$commit" | tar -x -C "$source_dir" || die "cannot export $ref"
  echo "$commit" > "$source_dir/.roughpi-commit"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The program a command line or benchmark name runs: its first word.
targets=("${benchmarks[@]}")
for p in "${programs[@]}"; do
  read -r first _ <<<"$p" || true
  [ -n "$first" ] || die "--program '' names no program"
  targets+=("$(basename "$first")")
done
mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)

# configure SIDE SOURCE: the build folder of one side, configured once.
configure() {
  local build="$work/$1-build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$2" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
      -DROUGHPI_BUILD_BENCH=ON -DROUGHPI_BUILD_TESTS=OFF "${launcher[@]}" \
      >"$work/$1-configure.log" 2>&1 ||
      die "cannot configure the $1 build (see $work/$1-configure.log)"
  fi
}
# has_target SIDE NAME
has_target() { cmake --build "$work/$1-build" --target help 2>/dev/null | grep -x "\.\.\. $2" >/dev/null; }
# binary SIDE NAME: where the build puts the program.
binary() {
  local d
  for d in "$work/$1-build" "$work/$1-build/bench"; do
    [ -x "$d/$2" ] && { echo "$d/$2"; return 0; }
  done
  return 1
}

echo "$me: baseline $ref ($short) against the work tree $root; builds in $work" >&2
configure baseline "$source_dir"
configure new "$root"
declare -A in_baseline=()
for t in "${targets[@]}"; do
  has_target new "$t" || die "no program '$t' in the work tree's build (bench/CMakeLists.txt)"
  if has_target baseline "$t"; then
    in_baseline[$t]=1
  else
    echo "$me: '$t' is not in the baseline build ($short): the work tree's runs are shown alone" >&2
  fi
done
for side in baseline new; do
  want=()
  for t in "${targets[@]}"; do
    [ "$side" = new ] || [ -n "${in_baseline[$t]:-}" ] && want+=("$t")
  done
  [ ${#want[@]} -gt 0 ] || continue
  echo "$me: building the $side: ${want[*]}" >&2
  cmake --build "$work/$side-build" -j "$jobs" --target "${want[@]}" >"$work/$side-build.log" 2>&1 ||
    die "the $side build failed (see $work/$side-build.log)"
done

# run SIDE ROUND KIND N WORDS...: one run of a benchmark (KIND bench, its
# JSON kept) or of a whole program (KIND program, its wall time kept).
run() {
  local side=$1 round=$2 kind=$3 n=$4
  shift 4
  local exe
  exe=$(binary "$side" "$1") || die "the $side build has no program '$1'"
  shift
  if [ "$kind" = bench ]; then
    "${pin[@]}" "$exe" "$@" --benchmark_format=json \
      --benchmark_out="$runs_dir/$side.$n.$round.json" --benchmark_out_format=json \
      >/dev/null 2>"$runs_dir/$side.$n.$round.err" ||
      die "$side $(basename "$exe") failed in round $round: $(tail -n 1 "$runs_dir/$side.$n.$round.err")"
  else
    local start end
    start=$(date +%s.%N)
    "${pin[@]}" "$exe" "$@" >/dev/null 2>"$runs_dir/$side.$n.$round.err" ||
      die "$side '$(basename "$exe") $*' failed in round $round: $(tail -n 1 "$runs_dir/$side.$n.$round.err")"
    end=$(date +%s.%N)
    python3 -c "print($end - $start)" >>"$runs_dir/$side.$n.wall"
  fi
}

for ((round = 1; round <= runs; ++round)); do
  echo "$me: round $round of $runs" >&2
  # The side that runs first alternates, so that neither always meets a
  # warmer (or hotter) machine.
  if ((round % 2)); then order=(baseline new); else order=(new baseline); fi
  n=0
  for b in "${benchmarks[@]}"; do
    n=$((n + 1))
    for side in "${order[@]}"; do
      [ "$side" = new ] || [ -n "${in_baseline[$b]:-}" ] || continue
      run "$side" "$round" bench "$n" "$b" "${bench_args[@]}"
    done
  done
  for p in "${programs[@]}"; do
    n=$((n + 1))
    read -r -a words <<<"$p"
    for side in "${order[@]}"; do
      [ "$side" = new ] || [ -n "${in_baseline[$(basename "${words[0]}")]:-}" ] || continue
      run "$side" "$round" program "$n" "$(basename "${words[0]}")" "${words[@]:1}"
    done
  done
done

# compare.py of Google Benchmark, where installed with what it imports.
gbench_compare=""
for c in "${GBENCH_COMPARE:-}" /usr/share/benchmark/compare.py /usr/local/share/benchmark/compare.py; do
  if [ -n "$c" ] && [ -f "$c" ] && python3 -c 'import scipy, numpy' 2>/dev/null; then
    gbench_compare=$c
    break
  fi
done

n=0
for b in "${benchmarks[@]}"; do
  n=$((n + 1))
  echo
  echo "== $b${bench_args[*]:+ ${bench_args[*]}} ($runs rounds${pin[*]:+, ${pin[*]}})"
  base_files=()
  [ -z "${in_baseline[$b]:-}" ] || base_files=("$runs_dir"/baseline."$n".*.json)
  new_files=("$runs_dir"/new."$n".*.json)
  if [ ${#base_files[@]} -eq 0 ]; then
    echo "(not in the baseline build $short)"
    printf '{"benchmarks": []}\n' >"$runs_dir/empty.json"
    base_files=("$runs_dir/empty.json")
  fi
  python3 "$here/compare_report.py" $time_field "$short" "work tree" \
    --base "${base_files[@]}" --new "${new_files[@]}"
  if [ -n "$gbench_compare" ] && [ -n "${in_baseline[$b]:-}" ]; then
    # One file per side holding every round's runs, as compare.py reads them.
    for side in baseline new; do
      python3 - "$runs_dir/$side.$n.all.json" "$runs_dir"/"$side"."$n".[0-9]*.json <<'EOF'
import json, sys
merged = None
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if merged is None:
        merged = data
    else:
        merged["benchmarks"] += data["benchmarks"]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(merged, f)
EOF
    done
    echo "-- Google Benchmark's compare.py on the same runs:"
    python3 "$gbench_compare" benchmarks "$runs_dir/baseline.$n.all.json" "$runs_dir/new.$n.all.json" |
      sed -n '/^Benchmark/,$p' || echo "(compare.py failed)"
  fi
done
for p in "${programs[@]}"; do
  n=$((n + 1))
  echo
  echo "== $p ($runs rounds${pin[*]:+, ${pin[*]}})"
  read -r first _ <<<"$p"
  if [ -n "${in_baseline[$(basename "$first")]:-}" ]; then
    base_file="$runs_dir/baseline.$n.wall"
  else
    echo "(not in the baseline build $short)"
    base_file="$runs_dir/empty.wall"
    : >"$base_file"
  fi
  python3 "$here/compare_report.py" --wall "$short" "work tree" \
    --base "$base_file" --new "$runs_dir/new.$n.wall"
done
