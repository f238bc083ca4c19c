#!/usr/bin/env bash
# A save and a fetch of the sync envelope record at its largest on a PostgreSQL server of its own
# (initdb in a temporary folder, listening only on a Unix socket there) beside the embedded SQLite
# file, printed as a ratio. Builds the benchmark in a Release build of its own (no sanitizers).
# Run as root, the server runs as nobody (PostgreSQL refuses root).
#
# Usage: bench/sync-cloud-database.sh [repetitions] [build-dir]      (defaults: 21, ./build-rel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repetitions=${1:-21}
build=${2:-"$root/build-rel"}
bindir=${BRELT_POSTGRES_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target sync_bench -j"${BRELT_BUILD_JOBS:-3}"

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
# The server keeps its default durability: fsync and synchronous commit stay on, as on a real one.
printf "listen_addresses = ''\nunix_socket_directories = '%s'\n" "$folder/server" >>"$folder/server/data/postgresql.conf"
"${as_server[@]}" "$bindir/pg_ctl" -D "$folder/server/data" -l "$folder/server/log" -w start >/dev/null
cd "$root"
"$build/bench/sync_bench" "host=$folder/server user=bench dbname=postgres" "$repetitions"
