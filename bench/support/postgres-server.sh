# Sourced by the benchmarks that need a PostgreSQL server of their own and a release build.
#
#   bench_release_build <build-dir> <target>
#       Configures <build-dir> as a Release build when it is not configured yet (a folder already
#       configured as Release or RelWithDebInfo is kept as it is; any other build type is refused:
#       sanitizers and checks would be measured) and builds <target> there.
#   bench_postgres_start
#       Starts a server in a new temporary folder (initdb, listening only on a Unix socket there,
#       default durability: fsync and synchronous commit on, as on a real one), stops it and removes
#       the folder when the script ends, and sets bench_postgres to its libpq connection string.
#       Run as root, the server runs as nobody (PostgreSQL refuses root).

bench_release_build() {
  local build=$1 target=$2 type=""
  if [[ -f "$build/CMakeCache.txt" ]]; then
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  fi
  case "$type" in
    "") cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null ;;
    Release | RelWithDebInfo) ;;
    *) echo "$build is a $type build; benchmarks need Release or RelWithDebInfo" >&2; return 1 ;;
  esac
  cmake --build "$build" --target "$target" -j"${BRELT_BUILD_JOBS:-3}"
}

bench_postgres_start() {
  local bindir=${BRELT_POSTGRES_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
  if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
    echo "no PostgreSQL server programs found; install postgresql (scripts/setup.sh lists it)" >&2
    return 1
  fi
  bench_postgres_folder=$(mktemp -d)
  bench_postgres_bindir=$bindir
  bench_as_server=()
  if [[ $(id -u) -eq 0 ]]; then
    chmod 0711 "$bench_postgres_folder"
    bench_as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  local server="$bench_postgres_folder/server"
  mkdir "$server"
  [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$server"
  trap bench_postgres_stop EXIT
  (
    cd "$server"
    "${bench_as_server[@]}" "$bindir/initdb" -D "$server/data" -U bench -A trust -E UTF8 --no-locale >/dev/null
    printf "listen_addresses = ''\nunix_socket_directories = '%s'\n" "$server" >>"$server/data/postgresql.conf"
    "${bench_as_server[@]}" "$bindir/pg_ctl" -D "$server/data" -l "$server/log" -w start >/dev/null
  )
  bench_postgres="host=$server user=bench dbname=postgres"
}

bench_postgres_stop() {
  [[ -n "${bench_postgres_folder:-}" ]] || return 0
  local server="$bench_postgres_folder/server"
  (cd "$server" && "${bench_as_server[@]}" "$bench_postgres_bindir/pg_ctl" -D "$server/data" -m fast -w stop >/dev/null 2>&1) || true
  rm -rf "$bench_postgres_folder"
  bench_postgres_folder=""
}

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
