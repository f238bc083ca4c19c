#!/usr/bin/env bash
# How soon a status-line reading on machine A shows on machine B, through a PostgreSQL server of its
# own (initdb in a temporary folder, listening only on a Unix socket there): two real controllers
# in one program, on the program's own executor and wall clock. Prints every reading's time, the
# median and the worst over the readings, the floor of the same run (one save read on the other
# side) and the record bytes per sync pass. Exits non-zero when the median is above 3 s or the
# worst above 10 s. Builds the benchmark in a Release build of its own (no sanitizers). Run as
# root, the server runs as nobody (PostgreSQL refuses root).
#
# Usage: bench/sync-live.sh [readings] [build-dir]      (defaults: 30, ./build-rel)
set -euo pipefail
source "$(dirname "$0")/support/postgres-server.sh"
readings=${1:-30}
build=${2:-"$bench_root/build-rel"}
bench_release_build "$build" live_sync_bench
bench_postgres_start
QT_QPA_PLATFORM=offscreen "$build/bench/live_sync_bench" "$bench_postgres" "$readings"
