#!/usr/bin/env bash
# Builds roughpi-bench and roughpi (Release) in build/ and runs the benchmark
# table. The rows up to 10^16 take about 15 s on an AMD Zen 5 and 27 s on
# an Intel Xeon of the test machines; 10^17 and 10^18 take minutes more each
# (see docs/performance.md). Ctrl-C stops it at any row.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DROUGHPI_BUILD_TESTS=OFF -DROUGHPI_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target roughpi-bench roughpi
exec ./build/roughpi-bench
