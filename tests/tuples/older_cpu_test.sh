#!/usr/bin/env bash
# The programs on an older x86-64 CPU, emulated by qemu's user mode: the
# start-up check must choose the walk that CPU has (never one it lacks,
# whatever the build machine had), count exactly with it, refuse the walks it
# lacks, and pass the walk tests there (those of missing walks skipped).
# Usage: older_cpu_test.sh QEMU CPU EXPECTED_WALK ROUGHPI TUPLES_TESTS
set -uo pipefail
qemu=$1 cpu=$2 expected_walk=$3 roughpi=$4 tuples_tests=$5
fail() { echo "FAIL ($cpu): $*" >&2; exit 1; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# pi(10^11) and pi(10^12), known values (libprimecount agrees), on one thread.
"$qemu" -cpu "$cpu" "$roughpi" --status -t 1 1e11 10^12 >"$out" 2>"$err" || fail "roughpi exited with $?"
[ "$(cat "$out")" = $'4118054813\n37607912018' ] || fail "wrong counts: $(cat "$out")"
# (qemu may first warn about CPU features it does not emulate)
first=$(grep -v '^qemu-x86_64: warning:' "$err" | head -n 1)
[ "$first" = "status: walk=$expected_walk threads=1" ] || fail "status line '$first'"

# A walk this CPU lacks is refused with exit 2 and nothing on stdout.
if [ "$expected_walk" != avx512 ]; then
  "$qemu" -cpu "$cpu" "$roughpi" --walk avx512 100 >"$out" 2>"$err"
  status=$?
  [ $status -eq 2 ] || fail "--walk avx512 exited with $status"
  [ ! -s "$out" ] || fail "--walk avx512 wrote to stdout"
  grep -q "no walk 'avx512' on this CPU" "$err" || fail "--walk avx512 said: $(cat "$err")"
fi

# The walk tests: the expected walk must run, not be skipped.
"$tuples_tests" --gtest_list_tests >/dev/null || fail "cannot list the tests"
"$qemu" -cpu "$cpu" "$tuples_tests" --gtest_filter='Walks/FastWalk.*' >"$out" 2>&1 ||
  { cat "$out"; fail "walk tests failed"; }
if [ "$expected_walk" != literal ]; then
  grep -q "^\[       OK \] Walks/FastWalk\..*/$expected_walk " "$out" ||
    { cat "$out"; fail "no $expected_walk walk test ran"; }
  if grep -q "^\[  SKIPPED \] Walks/FastWalk\..*/$expected_walk " "$out"; then
    cat "$out"; fail "the $expected_walk walk tests were skipped"
  fi
fi
echo "ok ($cpu): walk=$expected_walk"
