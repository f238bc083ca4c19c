#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and warnings as errors (the Check build: -Og, asserts on), and runs the whole test suite. The
# benchmarks, which no test runs, are compiled syntax only. Extra arguments go to ctest (for
# example -L peer, -R Inbox, -LE peer).
set -euo pipefail
started=$SECONDS
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Check -DBRELT_SANITIZE=ON -DBRELT_WERROR=ON \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 -DBRELT_BENCHMARKS_SYNTAX_ONLY=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" "$@" 2>&1 | tee "$build/ctest.log" || status=$?
summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true)
elapsed=$((SECONDS - started))
printf 'test.sh: %s; %d min %02d s in all\n' "${summary:-no test ran}" $((elapsed / 60)) $((elapsed % 60))
exit "$status"
