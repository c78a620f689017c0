#!/usr/bin/env bash
# bench/compare.sh end to end on a project of its own making: a git
# repository whose one "benchmark" program writes Google Benchmark JSON with
# times fixed in its source (2000 ns in the committed baseline, 1000 ns in
# the edited work tree), so the medians and the ratio 0.500 are known
# without timing anything; a benchmark and a program only one side has; a
# benchmark that reports an error; aggregates that must not count; and the
# errors (a bad ref, a program the work tree lacks, a failing run), each one
# line and exit 2. Then the whole-process mode, whose times are real: only
# the table's form is checked. Cost: two configures and builds of one small
# file, and about twenty runs of it.
# Usage: compare_script_test.sh PATH-TO-bench/compare.sh
set -u
[ $# -eq 1 ] || { echo "usage: $0 PATH-TO-compare.sh" >&2; exit 2; }
compare=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok $*"; }
[ -x "$compare" ] || fail "no script at $1"
for tool in git cmake python3 c++; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
tmp=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$tmp"' EXIT
repo=$tmp/project
mkdir -p "$repo/bench"
cat >"$repo/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(fake CXX)
option(ROUGHPI_BUILD_BENCH "" OFF)
option(ROUGHPI_BUILD_TESTS "" ON)
if(ROUGHPI_BUILD_BENCH)
  add_executable(fake_bench bench/fake_bench.cpp)
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/other_bench.cpp)
    add_executable(other_bench bench/other_bench.cpp)
  endif()
endif()
EOF
# The program: its benchmarks' times from speed.h, written where
# --benchmark_out says; FAIL in the environment makes it fail.
cat >"$repo/bench/fake_bench.cpp" <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "speed.h"
int main(int argc, char** argv) {
  if (std::getenv("FAKE_BENCH_FAIL") != nullptr) {
    std::fprintf(stderr, "fake_bench: told to fail\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_out=", 16) != 0) continue;
    std::FILE* f = std::fopen(argv[i] + 16, "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "{\"context\": {}, \"benchmarks\": [%s]}\n", fake_rows);
    std::fclose(f);
  }
  return 0;
}
EOF
row() { printf '{\\"name\\": \\"%s\\", \\"run_type\\": \\"%s\\", \\"real_time\\": %s, \\"cpu_time\\": %s, \\"time_unit\\": \\"%s\\"%s}' "$@"; }
steady_base=$(row steady iteration 2 2 us "")
steady_mean=$(row steady aggregate 99 99 ms "")
gone=$(row gone iteration 5 5 ms "")
cpu_lacks=$(row needs_cpu iteration 0 0 ns ', \"error_occurred\": true, \"error_message\": \"this CPU lacks AVX-512\"')
printf 'const char* fake_rows = "%s, %s, %s, %s";\n' "$steady_base" "$steady_mean" "$gone" \
  "$(row needs_cpu iteration 3000 3000 ns "")" >"$repo/bench/speed.h"
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.name=t -c user.email=t@t commit -qm baseline || fail "cannot make the repository"
# The work tree: twice as fast, "gone" removed, "fresh" added, needs_cpu
# skipped, and a second program.
steady_new=$(row steady iteration 1000 1000 ns "")
printf 'const char* fake_rows = "%s, %s, %s, %s";\n' "$steady_new" "$steady_mean" \
  "$(row fresh iteration 7 7 ms "")" "$cpu_lacks" >"$repo/bench/speed.h"
sed 's/fake_rows/other_rows/; s/"speed.h"/"other.h"/' "$repo/bench/fake_bench.cpp" >"$repo/bench/other_bench.cpp"
printf 'const char* other_rows = "%s";\n' "$(row solo iteration 4 4 ms "")" >"$repo/bench/other.h"

work=$tmp/work
run() { "$compare" --tree "$repo" --work "$work" "$@" >"$tmp/out" 2>"$tmp/err"; }

# A bad ref, a program the work tree lacks: one line each, exit 2.
run nosuchref fake_bench
[ $? -eq 2 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "'nosuchref' is not a commit" "$tmp/err" ||
  fail "bad ref: $(cat "$tmp/err")"
ok "bad ref refused"
run HEAD missing_bench
[ $? -eq 2 ] && grep -q "no program 'missing_bench' in the work tree's build" "$tmp/err" ||
  fail "missing program: $(cat "$tmp/err")"
[ -s "$tmp/out" ] && fail "missing program: printed a table"
ok "missing program refused"

run --runs 3 HEAD fake_bench other_bench -- --benchmark_filter=.
[ $? -eq 0 ] || fail "the comparison failed: $(cat "$tmp/err")"
cat "$tmp/out"
line() { grep -E "^$1 " "$tmp/out" | tr -s ' '; }
[ "$(line steady)" = "steady 2 us ±0% 1 us ±0% 0.500" ] || fail "steady: '$(line steady)'"
[ "$(line gone)" = "gone 5 ms ±0% - -" ] || fail "gone: '$(line gone)'"
[ "$(line fresh)" = "fresh - 7 ms ±0% -" ] || fail "fresh: '$(line fresh)'"
[ "$(line needs_cpu)" = "needs_cpu 3 us ±0% skipped: this CPU lacks AVX-512 -" ] ||
  fail "needs_cpu: '$(line needs_cpu)'"
[ "$(line solo)" = "solo - 4 ms ±0% -" ] || fail "solo: '$(line solo)'"
grep -q "'other_bench' is not in the baseline build" "$tmp/err" || fail "other_bench not reported missing"
grep -q "1 benchmark(s) only in the baseline build" "$tmp/out" || fail "no count of baseline-only benchmarks"
# Three rounds a side: each side's program ran three times.
[ "$(ls "$work/runs" | grep -c '^baseline\.1\..*\.json$')" -eq 3 ] &&
  [ "$(ls "$work/runs" | grep -c '^new\.1\..*\.json$')" -eq 3 ] || fail "not three rounds a side"
ok "benchmark table: medians, ratio, one-sided and skipped benchmarks"

FAKE_BENCH_FAIL=1 run --runs 1 HEAD fake_bench
[ $? -eq 2 ] && grep -q "fake_bench failed in round 1: fake_bench: told to fail" "$tmp/err" ||
  fail "failing run: $(cat "$tmp/err")"
ok "a failing run is one line, exit 2"

run --runs 2 --program 'fake_bench --quick' HEAD
[ $? -eq 0 ] || fail "whole-program mode failed: $(cat "$tmp/err")"
cat "$tmp/out"
grep -Eq '^\(whole program\) +[0-9.]+ (ms|us|s) ±[0-9]+% +[0-9.]+ (ms|us|s) ±[0-9]+% +[0-9]+\.[0-9]{3}$' "$tmp/out" ||
  fail "whole-program table"
ok "whole-program mode"
