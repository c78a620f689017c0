#!/usr/bin/env bash
# Builds and runs the whole test suite: the Release build (with roughpi on
# emulated older x86-64 CPUs, and the device tests on PoCL's CPU device),
# then a build under AddressSanitizer + UndefinedBehaviorSanitizer (which
# skips the few heavy cases named *Slow*), then the tests of the threaded
# code under ThreadSanitizer, on small inputs; then the other machines: an
# AArch64 cross build whose tests and programs run on emulated AArch64 CPUs
# (qemu), and the Windows programs (MinGW-w64 cross build) under Wine. Any
# failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's wall time, for keeping the whole run short.
stage_start=$SECONDS
stage_done() {
  echo "stage $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
bash scripts/install-deps.sh --test
stage_done dependencies
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=ON \
  -DROUGHPI_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j"$jobs"
# The OpenCL devices the device tests will count on, for the log (none is a
# failure there: device_tests).
cl_devices=$(clinfo -l 2>&1 || true)
printf 'OpenCL devices (clinfo -l):\n%s\n' "${cl_devices:-none}"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")
stage_done release

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DROUGHPI_SANITIZE=ON -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=OFF \
  -DROUGHPI_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --no-tests=error -j"$jobs")
stage_done sanitizers

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DROUGHPI_THREAD_SANITIZE=ON -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target parallel_tests api_tests cli_thread_tests checkpoint_tests roughpi
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure --no-tests=error -j"$jobs")
stage_done threads

# AArch64: GoogleTest built for the target from its sources; the tests run
# through qemu-aarch64 (see cmake/toolchains/aarch64-linux-gnu.cmake).
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DROUGHPI_BUILD_TESTS=ON >/dev/null
cmake --build build-aarch64 -j"$jobs"
(cd build-aarch64 && ctest --output-on-failure --no-tests=error -j"$jobs")
stage_done aarch64

# Windows: the two programs, each one self-contained .exe, under Wine.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DROUGHPI_BUILD_TESTS=OFF >/dev/null
cmake --build build-windows -j"$jobs" --target roughpi roughpi-bench
bash tests/windows/windows_program_test.sh /usr/lib/wine/wine64 build-windows/roughpi.exe \
  build-windows/roughpi-bench.exe build/roughpi-bench
stage_done windows
echo "all test stages passed"
