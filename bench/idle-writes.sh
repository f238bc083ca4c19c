#!/usr/bin/env bash
# Bytes written per idle refresh (no CLI installed, a full history) by the real controller and
# store on a virtual clock, beside one full rewrite of the state file and both snapshot copies
# measured in the same run. Target: 0 bytes per refresh. Builds the program in a Release build.
#
# Usage: bench/idle-writes.sh [refreshes] [build-dir]      (defaults: 6, ./build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
refreshes=${1:-6}
build=${2:-"$root/build-release"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target idle_writes_bench -j"${BRELT_BUILD_JOBS:-3}" >/dev/null
"$build/bench/idle_writes_bench" "$refreshes"
