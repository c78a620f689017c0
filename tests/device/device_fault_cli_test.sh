#!/usr/bin/env bash
# roughpi --device N when the device fails, through the fault shim
# (opencl_fault_shim.cpp, named by ROUGHPI_OPENCL_LIBRARY): a device lost
# mid-count hands its tasks to the CPU (one line on stderr) and the count is
# still exact, exit 0; a kernel that does not build or a device out of
# memory at the start, or a device lost while an estimate times it, is one
# line naming the device, exit 1; no such device,
# or no OpenCL library at all, is one line, exit 2. Nothing on stdout after a
# failure. pi(10^12) = 37607912018 (libprimecount agrees).
# Usage: device_fault_cli_test.sh ROUGHPI FAULT_SHIM
set -uo pipefail
roughpi=$1 shim=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run EXPECTED_STATUS FAULT AFTER ARGS...: roughpi on the shim with that fault
# ("" for none).
run() {
  local expected=$1 fault=$2 after=$3
  shift 3
  ROUGHPI_OPENCL_LIBRARY=$shim ROUGHPI_TEST_CL_FAIL=$fault ROUGHPI_TEST_CL_FAIL_AFTER=$after \
    timeout 300 "$roughpi" "$@" >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] ||
    fail "roughpi $* (fault '$fault' after $after) exited with $status, not $expected: $(cat "$err")"
}
one_line() {
  [ "$(wc -l <"$err")" -eq 1 ] || fail "$1: stderr is not one line: $(cat "$err")"
  [ ! -s "$out" ] || fail "$1: printed $(cat "$out")"
}

device=$(ROUGHPI_OPENCL_LIBRARY=$shim "$roughpi" --devices | sed -n 's/^0: [^:]*: \(.*\) ([0-9]* compute units.*$/\1/p')
[ -n "$device" ] || fail "no device 0 through the shim: $(ROUGHPI_OPENCL_LIBRARY=$shim "$roughpi" --devices)"

# The shim without a fault: the device alone, fed by one thread, counts exactly.
run 0 "" 0 -t 0 --device 0 1e12
[ "$(cat "$out")" = 37607912018 ] || fail "pi(10^12) on the device: $(cat "$out")"
[ ! -s "$err" ] || fail "stderr with no fault: $(cat "$err")"

# The device lost after its first batch (a launch and a wait), and lost at once.
for after in 2 0; do
  run 0 lost $after -t 0 --device 0 1e12
  [ "$(cat "$out")" = 37607912018 ] || fail "pi(10^12) with the device lost after $after calls: $(cat "$out")"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "device lost after $after calls: stderr is not one line: $(cat "$err")"
  [[ "$(cat "$err")" == "roughpi: device 0 ($device): "*"(OpenCL error -2); its tasks go to the CPU" ]] ||
    fail "device lost after $after calls: stderr: $(cat "$err")"
done
# With CPU threads beside it, the same count (the device fails at its first
# launch, if the team gives it a task before the threads are done).
run 0 run 0 -t 2 --device 0 1e12
[ "$(cat "$out")" = 37607912018 ] || fail "pi(10^12) on 2 threads and a failing device: $(cat "$out")"
[ ! -s "$err" ] || [[ "$(cat "$err")" == "roughpi: device 0 ($device): "*"(OpenCL error -5); its tasks go to the CPU" ]] ||
  fail "2 threads and a failing device: stderr: $(cat "$err")"

# At the start: the kernel does not build (the log named), a table refused.
run 1 build 0 --device 0 1e12
one_line "kernel build failure"
grep -qF "device 0 ($device): " <"$err" || fail "build failure does not name the device: $(cat "$err")"
grep -qF "walk.cl:1:1: error: injected build failure" <"$err" || fail "build failure without its log: $(cat "$err")"
run 1 buffer 0 --device 0 1e12
one_line "refused buffer"
grep -qF "device 0 ($device): " <"$err" || fail "refused buffer does not name the device: $(cat "$err")"
grep -qF "OpenCL error -4" <"$err" || fail "refused buffer: $(cat "$err")"

# An estimate whose device is lost while its paces are timed.
run 1 lost 2 --estimate --device 0 1e12
one_line "device lost during --estimate"
grep -qF "device 0 ($device): " <"$err" || fail "lost during --estimate does not name the device: $(cat "$err")"

# Bad input: a device that is not there, no OpenCL library.
for args in "--device 5 1e12" "--estimate --device 5 1e12"; do
  run 2 "" 0 $args
  one_line "$args"
  grep -qF "device 5" <"$err" || fail "$args does not name the device: $(cat "$err")"
done
ROUGHPI_OPENCL_LIBRARY=/nonexistent/libOpenCL.so.1 "$roughpi" --device 0 1e12 >"$out" 2>"$err"
status=$?
[ "$status" -eq 2 ] || fail "--device 0 without OpenCL exited with $status: $(cat "$err")"
one_line "--device 0 without OpenCL"
grep -qF "OpenCL" <"$err" || fail "--device 0 without OpenCL does not name the problem: $(cat "$err")"
echo "ok"
