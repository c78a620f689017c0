#!/usr/bin/env bash
# Builds and runs the whole test suite twice: the Release build, then a build
# under AddressSanitizer + UndefinedBehaviorSanitizer (which skips the few
# heavy cases named *Slow*); then the tests of the threaded code once more
# under ThreadSanitizer, on small inputs. Any failure or sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DROUGHPI_SANITIZE=ON -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --no-tests=error -j"$jobs")

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DROUGHPI_THREAD_SANITIZE=ON -DROUGHPI_BUILD_TESTS=ON -DROUGHPI_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target parallel_tests cli_thread_tests roughpi
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure --no-tests=error -j"$jobs")
