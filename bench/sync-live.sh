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
root=$(cd "$(dirname "$0")/.." && pwd)
readings=${1:-30}
build=${2:-"$root/build-rel"}
bindir=${BRELT_POSTGRES_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target live_sync_bench -j"${BRELT_BUILD_JOBS:-3}"

folder=$(mktemp -d)
as_server=()
if [[ $(id -u) -eq 0 ]]; then
  chmod 0711 "$folder"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
mkdir "$folder/server"
[[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$folder/server"
stop() {
  (cd "$folder/server" && "${as_server[@]}" "$bindir/pg_ctl" -D "$folder/server/data" -m fast -w stop >/dev/null 2>&1) || true
  rm -rf "$folder"
}
trap stop EXIT
cd "$folder/server"
"${as_server[@]}" "$bindir/initdb" -D "$folder/server/data" -U bench -A trust -E UTF8 --no-locale >/dev/null
printf "listen_addresses = ''\nunix_socket_directories = '%s'\n" "$folder/server" >>"$folder/server/data/postgresql.conf"
"${as_server[@]}" "$bindir/pg_ctl" -D "$folder/server/data" -l "$folder/server/log" -w start >/dev/null
cd "$root"
QT_QPA_PLATFORM=offscreen "$build/bench/live_sync_bench" "host=$folder/server user=bench dbname=postgres" "$readings"
