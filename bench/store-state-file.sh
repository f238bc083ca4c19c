#!/usr/bin/env bash
# The state store's start-up load and one commit (state write and snapshot publish) on a state file
# with a full history, beside the Python JSON round trip of the same file, timed in the same run and
# printed as ratios. Builds the benchmark in a Release build of its own (no sanitizers).
#
# Usage: bench/store-state-file.sh [repetitions] [build-dir]      (defaults: 21, ./build-rel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repetitions=${1:-21}
build=${2:-"$root/build-rel"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target store_bench -j"${BRELT_BUILD_JOBS:-3}"
"$build/bench/store_bench" "$repetitions"
