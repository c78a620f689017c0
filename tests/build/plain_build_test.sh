#!/usr/bin/env bash
# The plain CMake build on a machine without the test libraries: configuring
# with GoogleTest and libprimecount out of sight still builds and runs both
# programs, with one message naming what is missing and no compiler warning;
# asking for the tests there stops the configure with a message that says how
# to go on.
# With -DROUGHPI_ARCH=generic (a target with no vector walk of its own, as
# RISC-V or POWER) the programs count with the scalar walks alone.
# Usage: plain_build_test.sh CMAKE SOURCE-DIR WORK-DIR CXX-COMPILER [CMAKE-OPTION...]
set -u
cmake=$1
src=$2
work=$3
cxx=$4
shift 4
extra=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_primecount=ON)
rm -rf "$work"
mkdir -p "$work"

# The default configure, as a new user types it (plus the hiding).
log=$work/configure.log
"$cmake" -S "$src" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" "${hide[@]}" "${extra[@]}" >"$log" 2>&1 ||
  fail "configure failed: $(cat "$log")"
notes=$(grep 'roughpi:' "$log")
[ "$(printf '%s\n' "$notes" | wc -l)" -eq 1 ] || fail "expected one roughpi message: $notes"
for word in "tests off" GoogleTest libprimecount libgtest-dev libprimecount-dev; do
  [[ "$notes" == *"$word"* ]] || fail "message lacks '$word': $notes"
done
grep -q 'CMake Warning' "$log" && fail "configure warned: $(cat "$log")"
[ -e "$work/build/tests" ] && fail "tests configured without their libraries"

"$cmake" --build "$work/build" >"$work/build.log" 2>&1 || fail "build failed: $(tail -30 "$work/build.log")"
grep -i 'warning' "$work/build.log" && fail "the build warned ($cxx)"
got=$("$work/build/roughpi" 100 1e6) || fail "roughpi failed"
[ "$got" = "$(printf '25\n78498')" ] || fail "roughpi 100 1e6 printed: $got"
[ "$("$work/build/roughpi-bench" | head -n 1 | tr -d ' ')" = "Time" ] || fail "roughpi-bench header"
if [[ " ${extra[*]} " == *" -DROUGHPI_ARCH=generic "* ]]; then
  walks=$("$work/build/roughpi" --help | grep '^This CPU: ')
  [ "$walks" = "This CPU: literal, compact; default compact." ] || fail "generic build's walks: $walks"
  got=$("$work/build/roughpi" 1e11) || fail "roughpi 1e11 failed"
  [ "$got" = 4118054813 ] || fail "roughpi 1e11 printed: $got"
fi

# Tests asked for, one library missing: configure stops and says why.
log=$work/configure-on.log
"$cmake" -S "$src" -B "$work/build-on" -DCMAKE_CXX_COMPILER="$cxx" -DROUGHPI_BUILD_TESTS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_primecount=ON >"$log" 2>&1 && fail "configure with tests ON and no libprimecount succeeded"
for word in libprimecount libprimecount-dev "-DROUGHPI_BUILD_TESTS=AUTO or OFF"; do
  grep -q -- "$word" "$log" || fail "error lacks '$word': $(cat "$log")"
done
grep -q GoogleTest "$log" && fail "GoogleTest named as missing: $(cat "$log")"

rm -rf "$work"
echo "ok plain build"
