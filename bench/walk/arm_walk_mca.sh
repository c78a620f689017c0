#!/bin/sh
# A model of the AArch64 walks' speed: compiles the two NEON kernels
# (src/walk/arch/arm/walk_neon.cpp, walk_neon_reciprocal.cpp) and the
# scalar compact walk (walk_scalar.cpp, whose loop is walk_small_b in
# walk_common.h) for AArch64 with the release flags, takes each walk's
# steady-state loop from the assembly (the innermost loop with the most
# instructions in the named function, found from its conditional back-edge),
# and runs llvm-mca on it for several cores. Prints cycles per b = total
# cycles / iterations / b per iteration, b per iteration being eight per
# batch (two CNT per batch) in the NEON loops and one per division in the
# compact loop, and the resource the model finds busiest.
#
# The neon walk divides (FDIV); neon-recip does not, and has two loops for
# each range of m: b below M (reciprocals read from its table) and above
# (reciprocals refined from the batch before).
#
# What the model leaves out: cache misses (the compact rank table is 647 KB
# and lives in L2; the residue table, and neon-recip's 13 MB of reciprocals,
# are read in order), branch mispredictions, and the period wrap's rare
# branch (its two instructions are counted as if taken every time). The
# compact walk's cost is mostly its 64-bit division, whose latency and
# throughput the models take from each core's documents. Apple M1's model is
# old and untrusted; it is shown apart.
#
# Usage: bench/tuples/arm_walk_mca.sh [extra compiler flags, e.g. -mcpu=neoverse-v1]
# Needs an AArch64 C++ compiler (CXX, default aarch64-linux-gnu-g++ or, on an
# AArch64 host, c++), llvm-mca (MCA, default llvm-mca-19) and python3.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${CXX:-}" ]; then
  if [ "$(uname -m)" = aarch64 ]; then CXX=c++; else CXX=aarch64-linux-gnu-g++; fi
fi
MCA=${MCA:-llvm-mca-19}
ITERATIONS=${ITERATIONS:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for source in arch/arm/walk_neon arch/arm/walk_neon_reciprocal walk_scalar; do
  "$CXX" -std=gnu++20 -O2 -DNDEBUG "$@" -I "$root/src" -S \
    "$root/src/walk/$source.cpp" -o "$work/$(basename "$source").s"
done

# extract FILE.s FUNCTION_REGEX OUT.s: the largest innermost loop of the
# functions whose symbol matches.
extract() {
  python3 - "$1" "$2" "$3" <<'EOF'
import re, sys
path, want, out = sys.argv[1:4]
functions, current = {}, None
for line in open(path).read().split('\n'):
    m = re.match(r'^([A-Za-z_$][\w.$]*):', line)
    if m:
        current = m.group(1)
        functions[current] = []
        continue
    if current is not None:
        functions[current].append(line)
conditional = re.compile(
    r'^\s+(b\.?(?:eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)|cbn?z|tbn?z)\s+(.*)$')
instruction = re.compile(r'^\s+[a-z]')
best = None
for name, body in functions.items():
    if not re.search(want, name):
        continue
    labels = {m.group(1): i for i, l in enumerate(body) if (m := re.match(r'^(\.L\w+):', l))}
    loops = []
    for i, line in enumerate(body):
        m = conditional.match(line)
        target = m.group(2).split(',')[-1].strip() if m else None
        if target in labels and labels[target] < i:
            loops.append((labels[target], i))
    for s, e in loops:
        if any(s <= s2 and e2 <= e and (s2, e2) != (s, e) for s2, e2 in loops):
            continue  # not innermost
        lines = [l for l in body[s:e + 1] if not re.match(r'^\s+\.', l)]
        size = sum(1 for l in lines if instruction.match(l))
        if best is None or size > best[0]:
            best = (size, lines)
if best is None:
    sys.exit(f'no loop found in {want}')
open(out, 'w').write('\n'.join(best[1]) + '\n')
EOF
}

extract "$work/walk_neon.s" 'rank_sumILb0E' "$work/neon_small.s"
extract "$work/walk_neon.s" 'rank_sumILb1E' "$work/neon_big.s"
# neon-recip's loops: steps<table, big_m>.
extract "$work/walk_neon_reciprocal.s" 'stepsILb1ELb0E' "$work/recip_small_table.s"
extract "$work/walk_neon_reciprocal.s" 'stepsILb0ELb0E' "$work/recip_small_newton.s"
extract "$work/walk_neon_reciprocal.s" 'stepsILb1ELb1E' "$work/recip_big_table.s"
extract "$work/walk_neon_reciprocal.s" 'stepsILb0ELb1E' "$work/recip_big_newton.s"
extract "$work/walk_scalar.s" 'pair_walk_sum_compactEllll' "$work/compact.s"

# b per loop iteration, from the instructions that stand for one b or eight.
b_per_iteration() {
  case $1 in
    compact) grep -cE '^\s+[su]div\s' "$work/$1.s" ;;
    *) echo $(($(grep -cE '^\s+cnt\s+v[0-9]+\.16b' "$work/$1.s") * 4)) ;;
  esac
}

# model WALK CORE: "cycles-per-b busiest-resource(cycles per b)"
model() {
  b=$(b_per_iteration "$1")
  "$MCA" -mtriple=aarch64 -mcpu="$2" -iterations="$ITERATIONS" "$work/$1.s" 2>/dev/null |
    awk -v b="$b" -v n="$ITERATIONS" '
      /^Total Cycles:/ { cycles = $3 }
      /^Resources:/ { in_legend = 1; next }
      in_legend && /^\[/ { key = $1; sub(/^\[/, "", key); sub(/\]$/, "", key); name[++k] = $3; next }
      in_legend && /^$/ && k > 0 { in_legend = 0 }
      /^Resource pressure per iteration:/ { getline; getline; for (i = 1; i <= NF; i++) p[i] = $i; got = 1 }
      END {
        top = 1
        for (i = 1; i <= k; i++) if (p[i] != "-" && p[i] + 0 > p[top] + 0) top = i
        busiest = name[top]; sub(/^[A-Za-z0-9]*Unit/, "", busiest)
        printf "%.2f %s(%.2f)", cycles / n / b, busiest, p[top] / b
      }'
}

cores="neoverse-n1 neoverse-v1 neoverse-n2 neoverse-v2 apple-m1"
loops="neon_small neon_big recip_small_table recip_small_newton recip_big_table recip_big_newton compact"
label() {
  case $1 in
    neon_small) echo 'neon        m < 2^53-2^27' ;;
    neon_big) echo 'neon        m >= 2^53-2^27' ;;
    recip_small_table) echo 'neon-recip  m < 2^53-2^27, b < M' ;;
    recip_small_newton) echo 'neon-recip  m < 2^53-2^27, b > M' ;;
    recip_big_table) echo 'neon-recip  m >= 2^53-2^27, b < M' ;;
    recip_big_newton) echo 'neon-recip  m >= 2^53-2^27, b > M' ;;
    compact) echo 'compact' ;;
  esac
}
for loop in $loops; do
  for core in $cores; do model "$loop" "$core" >"$work/$loop.$core"; done
done

printf 'cycles per b (llvm-mca, %s %s, -O2%s)\n' "$(basename "$CXX")" \
  "$("$CXX" -dumpversion)" "$(printf ' %s' "$@" | sed 's/ $//')"
table() {  # 1: the cycles per b; 2: the busiest resource and its cycles per b
  printf '%-36s' walk
  for core in $cores; do
    [ "$core" = apple-m1 ] && core='apple-m1*'
    printf ' %13s' "$core"
  done
  echo
  for loop in $loops; do
    printf '%-36s' "$(label "$loop")"
    for core in $cores; do
      result=$(cat "$work/$loop.$core")
      if [ "$1" = cycles ]; then printf ' %13s' "${result%% *}"; else printf ' %13s' "${result#* }"; fi
    done
    echo
  done
}
table cycles
echo
echo 'busiest resource (its cycles per b):'
table resources
echo
echo '* apple-m1: LLVM'"'"'s model of it is an old core'"'"'s and not to be trusted.'
echo 'mca models no cache misses: the compact rank table (647 KB) is taken as L1-resident,'
echo 'and neon-recip'"'"'s reciprocals (8 bytes per b below M, read in order) as free.'
