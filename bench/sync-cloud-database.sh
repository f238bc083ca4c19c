#!/usr/bin/env bash
# A save and a fetch of the sync envelope record at its largest on a PostgreSQL server of its own
# (initdb in a temporary folder, listening only on a Unix socket there) beside the embedded SQLite
# file, printed as a ratio. Builds the benchmark in a Release build of its own (no sanitizers).
# Run as root, the server runs as nobody (PostgreSQL refuses root).
#
# Usage: bench/sync-cloud-database.sh [repetitions] [build-dir]      (defaults: 21, ./build-rel)
set -euo pipefail
source "$(dirname "$0")/support/postgres-server.sh"
repetitions=${1:-21}
build=${2:-"$bench_root/build-rel"}
bench_release_build "$build" sync_bench
bench_postgres_start
"$build/bench/sync_bench" "$bench_postgres" "$repetitions"
