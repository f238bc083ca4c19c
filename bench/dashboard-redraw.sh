#!/usr/bin/env bash
# One dashboard redraw over a full history against the 1 ms target, and against making one ICU
# date formatter (what each date text once cost) measured in the same run. Builds the benchmark in
# a Release build.
#
# Usage: bench/dashboard-redraw.sh [build-dir] [benchmark options]      (default: ./build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-release"}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dashboard_bench -j"${BRELT_BUILD_JOBS:-3}" >/dev/null
"$build/bench/dashboard_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
