#!/usr/bin/env bash
# The programs on another CPU, emulated by qemu's user mode (an older x86-64
# CPU, or an AArch64 one for a cross build): the start-up check must choose
# the walk that CPU has (never one it lacks, whatever the build machine had),
# count exactly with it (also in parts with checkpoints, combined), refuse a
# walk it lacks, and pass the walk tests there (those of missing walks
# skipped).
# Usage: emulated_cpu_test.sh QEMU CPU EXPECTED_WALK "REFUSED_WALK ..." ROUGHPI TUPLES_TESTS [CORE [TESTED_WALKS]]
# CORE: the core the status line names where the core decides the walk
# (AArch64). TESTED_WALKS: the walks whose tests run, e.g. "neon compact"
# (default: every walk; "-": none, for a CPU that only has to choose).
# (for AArch64, QEMU_LD_PREFIX names the target's libraries)
set -uo pipefail
qemu=$1 cpu=$2 expected_walk=$3 refused_walks=$4 roughpi=$5 tuples_tests=$6 core=${7:-} tested_walks=${8:-}
fail() { echo "FAIL ($cpu): $*" >&2; exit 1; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# pi(10^11) and pi(10^12), known values (libprimecount agrees), on one thread.
"$qemu" -cpu "$cpu" "$roughpi" --status -t 1 1e11 10^12 >"$out" 2>"$err" || fail "roughpi exited with $?"
[ "$(cat "$out")" = $'4118054813\n37607912018' ] || fail "wrong counts: $(cat "$out")"
# (qemu may first warn about CPU features it does not emulate)
first=$(grep -v '^qemu-[a-z0-9_]*: warning:' "$err" | head -n 1)
expected_status="status: walk=$expected_walk threads=1${core:+ core=$core}"
[ "$first" = "$expected_status" ] || fail "status line '$first', not '$expected_status'"

# A long count there: pi(10^11) in two parts with checkpoints, one of them
# run again (finished: answered from its file), combined.
ckpt=$(mktemp -d)
trap 'rm -f "$out" "$err"; rm -rf "$ckpt"' EXIT
for part in 1 2 1; do
  "$qemu" -cpu "$cpu" "$roughpi" -t 2 --part $part/2 --checkpoint "$ckpt/p$part.ckpt" 1e11 >"$out" 2>"$err" ||
    fail "part $part/2 exited with $?: $(cat "$err")"
done
grep -q "part 1/2 of pi(10^11) is finished in the checkpoint" "$err" || fail "part 1/2 run again said: $(cat "$err")"
"$qemu" -cpu "$cpu" "$roughpi" --combine "$ckpt/p2.ckpt" "$ckpt/p1.ckpt" >"$out" 2>"$err" ||
  fail "combine exited with $?: $(cat "$err")"
[ "$(cat "$out")" = 4118054813 ] || fail "combined parts: $(cat "$out")"

# A walk this CPU lacks is refused with exit 2 and nothing on stdout.
for refused_walk in $refused_walks; do
  "$qemu" -cpu "$cpu" "$roughpi" --walk "$refused_walk" 100 >"$out" 2>"$err"
  status=$?
  [ $status -eq 2 ] || fail "--walk $refused_walk exited with $status"
  [ ! -s "$out" ] || fail "--walk $refused_walk wrote to stdout"
  # the walks listed must include the expected one
  walks_here=$(sed -n "s/^.*no walk '$refused_walk' on this CPU (walks here: \(.*\))\$/\1/p" "$err")
  [[ ", $walks_here, " == *", $expected_walk, "* ]] || fail "--walk $refused_walk said: $(cat "$err")"
done

if [ "$tested_walks" = - ]; then
  echo "ok ($cpu): walk=$expected_walk${core:+ for $core}; refused: $refused_walks"
  exit 0
fi

# The walk tests (test names spell "neon-recip" as "neon_recip"): the
# expected walk's must run, not be skipped, if they are among them.
filter='Walks/FastWalk.*'
if [ -n "$tested_walks" ]; then
  filter=$(for walk in $tested_walks; do printf 'Walks/FastWalk.*/%s:' "${walk//-/_}"; done)
fi
"$qemu" -cpu "$cpu" "$tuples_tests" --gtest_filter="$filter" >"$out" 2>&1 ||
  { cat "$out"; fail "walk tests failed"; }
test_name=${expected_walk//-/_}
if [ "$expected_walk" != literal ] && { [ -z "$tested_walks" ] || [[ " $tested_walks " == *" $expected_walk "* ]]; }; then
  grep -q "^\[       OK \] Walks/FastWalk\..*/$test_name " "$out" ||
    { cat "$out"; fail "no $expected_walk walk test ran"; }
  if grep -q "^\[  SKIPPED \] Walks/FastWalk\..*/$test_name " "$out"; then
    cat "$out"; fail "the $expected_walk walk tests were skipped"
  fi
fi
echo "ok ($cpu): walk=$expected_walk${core:+ for $core}; refused: $refused_walks; tested: ${tested_walks:-all}"
