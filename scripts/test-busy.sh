#!/usr/bin/env bash
# Runs the test suite on a busy machine: builds as scripts/test.sh does, then runs the tests with
# four busy loops per processor beside them (BRELT_BUSY_LOOPS gives another count), and stops the
# loops when the tests end, however they end. Arguments go to ctest (for example -R TwoDevice).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The build, and no test (-N lists them).
"$root/scripts/test.sh" -N > /dev/null
loops=${BRELT_BUSY_LOOPS:-$((4 * $(nproc)))}
pids=()
trap 'kill "${pids[@]}" 2> /dev/null || true' EXIT
for ((i = 0; i < loops; ++i)); do
  bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "test-busy.sh: $loops busy loops on $(nproc) processors"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$root/build-test"
ctest --output-on-failure -j"$(nproc)" "$@"
