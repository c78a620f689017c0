#!/usr/bin/env bash
# The programs where there is no OpenCL loader: roughpi --devices says so in
# one line (exit 0), and a count and roughpi-bench's first rows are the same,
# stdout, stderr and exit status, as with the loader. First with
# ROUGHPI_OPENCL_LIBRARY naming a file that is not there (always), and a
# FIFO and a folder, which are not opened; then,
# where unshare --mount is allowed (root), with the system's loader itself
# hidden: an empty file bound over each libOpenCL.so.1 that ldconfig knows,
# in a mount namespace of this script's own.
# Usage: no_opencl_test.sh ROUGHPI ROUGHPI_BENCH
set -uo pipefail
if [ "${1:-}" = --hidden ]; then
  hidden=1
  shift
fi
roughpi=$1 bench=$2 reference=${3:-} dir=${4:-}
fail() { echo "FAIL${hidden:+ (loader hidden)}: $*" >&2; exit 1; }

# A count and the bench's rows up to 10^9 (numbers only: the times vary).
run_programs() {
  local dir=$1
  "$roughpi" -t 1 1e9 >"$dir/count.out" 2>"$dir/count.err"
  echo $? >"$dir/count.status"
  timeout 60 "$bench" 2>"$dir/bench.err" | head -n 14 |
    sed -E 's/^ *([0-9]+)\(10\^ *([0-9.]+)\): +([0-9]+) .*/\1 \2 \3/' >"$dir/bench.out"
}

# Against the reference run: --devices names the missing loader, the rest
# is as with it.
check_without_loader() {
  local dir=$1 name=$2
  local out status
  out=$("$roughpi" --devices 2>&1); status=$?
  [ "$status" -eq 0 ] || fail "--devices exited with $status: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "--devices printed more than one line: $out"
  [[ "$out" == "no compute device found: no OpenCL library ($name: "*")" ]] || fail "--devices said: $out"
  [[ "$out" != *"($name: $name: "* ]] || fail "--devices names the library twice: $out"
  run_programs "$dir"
  for f in count.out count.err count.status bench.out bench.err; do
    cmp -s "$reference/$f" "$dir/$f" || fail "$f differs from the run with the loader: $(cat "$dir/$f")"
  done
  [ "$(wc -l <"$dir/bench.out")" -eq 14 ] || fail "roughpi-bench gave $(wc -l <"$dir/bench.out") lines"
}

if [ -n "${hidden:-}" ]; then
  # In the namespace: every libOpenCL.so.1 of the linker's cache made empty.
  empty=$(mktemp)
  ldconfig -p | awk '$1 == "libOpenCL.so.1" { print $NF }' | while read -r lib; do
    mount --bind "$empty" "$lib" || fail "cannot bind an empty file over $lib"
  done || exit 1
  check_without_loader "$dir" libOpenCL.so.1
  rm -f "$empty"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/with" "$work/named" "$work/hidden"
run_programs "$work/with"
reference=$work/with
[ "$(cat "$work/with/count.out")" = 50847534 ] || fail "pi(10^9) with the loader: $(cat "$work/with/count.out")"
[ "$(cat "$work/with/count.status")" = 0 ] || fail "pi(10^9) with the loader exited with $(cat "$work/with/count.status")"
[ "$(tail -n 1 "$work/with/bench.out")" = "1000000000 9.0 50847534" ] ||
  fail "roughpi-bench with the loader ended: $(tail -n 1 "$work/with/bench.out")"

ROUGHPI_OPENCL_LIBRARY=/nonexistent/libOpenCL.so.1 check_without_loader "$work/named" /nonexistent/libOpenCL.so.1
echo "ok: loader named away"

# A named library that is no regular file is not opened (a FIFO would block
# the opening for good): --devices says there is no OpenCL, --device N is
# one line and exit 2. A hang fails by the timeout.
mkfifo "$work/fifo" && mkdir "$work/folder" || fail "cannot make the FIFO and the folder"
for name in "$work/fifo" "$work/folder"; do
  out=$(ROUGHPI_OPENCL_LIBRARY=$name timeout 20 "$roughpi" --devices 2>&1); status=$?
  [ "$status" -eq 0 ] || fail "--devices with $name exited with $status: $out"
  [ "$out" = "no compute device found: no OpenCL library ($name: not a regular file)" ] ||
    fail "--devices with $name said: $out"
  ROUGHPI_OPENCL_LIBRARY=$name timeout 20 "$roughpi" --device 0 1e12 >"$work/out" 2>"$work/err"; status=$?
  [ "$status" -eq 2 ] || fail "--device 0 with $name exited with $status: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "--device 0 with $name printed: $(cat "$work/out")"
  [ "$(cat "$work/err")" = "roughpi: no compute device 0 (no OpenCL library ($name: not a regular file))" ] ||
    fail "--device 0 with $name said: $(cat "$work/err")"
done
echo "ok: no FIFO or folder opened as the library"

if ! ldconfig -p | grep -q 'libOpenCL\.so\.1 '; then
  echo "no libOpenCL.so.1 installed: nothing to hide (apt-get install ocl-icd-libopencl1)"
elif ! unshare --mount true 2>/dev/null; then
  echo "unshare --mount is not permitted here: the loader was only named away, not hidden"
else
  unshare --mount bash "$0" --hidden "$roughpi" "$bench" "$work/with" "$work/hidden" || exit 1
  echo "ok: loader hidden"
fi
