#!/usr/bin/env bash
# What a status-line reading costs with sync on, on the machine that reads it and on another one of
# the same person that receives it, beside sync off, over a full history.
#
# The real programs: two Brelts (offscreen Qt, the detail window shown as at launch), machine A and
# machine B, each in a temporary home whose state holds the same full history (500 cycles, 540 daily
# records) under the same keys, syncing through a PostgreSQL server of their own (initdb in a
# temporary folder, listening only on a Unix socket there). Tessgate, run as Claude Code runs it,
# drops `readings` readings into A's inbox, one every 2 s of wall time. A's connections to the
# server go through a counting relay, which tells the bytes A sends to the server. After the run
# the measurement goes on for `BRELT_BENCH_SETTLE` seconds (default 30) and until every Brelt is
# idle, so that work put off (a paced save, a pass) is counted.
#
# Three pairs run at once, each on a database of its own on the server: A and B natively (bytes
# written, from /proc/PID/io, bytes sent to the server, processor time, and how long each reading
# took to show in B's widget snapshot), A and B under callgrind (instructions), and A alone with sync
# off, natively and under callgrind (the baseline, printed beside). Targets per reading: on A at most
# 10 M instructions, 50 KB written and 50 KB sent to the server; on B at most 10 M instructions;
# from A to B a median of at most 3 s and a worst of at most 10 s. Exits non-zero when one is missed.
#
# BRELT_BENCH_KEEP=1 keeps the homes, logs and callgrind dumps.
#
# Usage: bench/sync-reading.sh [readings] [build-dir]      (defaults: 100, ./build-sync-rel)
set -euo pipefail
source "$(dirname "$0")/support/postgres-server.sh"
source "$(dirname "$0")/support/status-line-document.sh"
root=$bench_root
readings=${1:-100}
build=${2:-"$root/build-sync-rel"}
settle=${BRELT_BENCH_SETTLE:-30}
for tool in valgrind callgrind_control perf python3; do
  command -v "$tool" >/dev/null || { echo "sync-reading: $tool is missing (apt-get install valgrind linux-perf python3)" >&2; exit 2; }
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELT_SANITIZE=OFF -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j"${BRELT_BUILD_JOBS:-3}" --target Brelt Tessgate full_history_state >/dev/null

bench_postgres_start
server_dir=$(sed -n 's/^host=\([^ ]*\) .*/\1/p' <<<"$bench_postgres")
work=$(mktemp -d /tmp/brelt-sync-reading-XXXXXX)
chmod 0755 "$work"
cleanup() {
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n ${BRELT_BENCH_KEEP:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
  bench_postgres_stop
}
trap cleanup EXIT

# The programs beside a bundle-info.json that switches sync on in this build.
mkdir -p "$work/bin"
cp "$build/bin/Brelt" "$build/bin/Tessgate" "$work/bin/"
printf '{"BreltSyncEnabled":true}' >"$work/bin/bundle-info.json"
bin=$work/bin

psql=$bench_postgres_bindir/psql
for db in native callgrind; do
  (cd "$server_dir" && "${bench_as_server[@]}" "$psql" -q -h "$server_dir" -U bench -d postgres -c "CREATE DATABASE $db") >/dev/null
done

# A relay in front of the server's socket that counts the bytes clients send through it.
relay() {
  local folder=$1
  mkdir -p "$folder"
  python3 - "$folder" "$server_dir/.s.PGSQL.5432" <<'PY' &
import asyncio, os, sys
folder, target = sys.argv[1], sys.argv[2]
sent = 0
async def pipe(reader, writer, count):
    global sent
    try:
        while data := await reader.read(65536):
            if count:
                sent += len(data)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()
async def serve(reader, writer):
    try:
        up_reader, up_writer = await asyncio.open_unix_connection(target)
    except OSError:
        writer.close()
        return
    await asyncio.gather(pipe(reader, up_writer, True), pipe(up_reader, writer, False))
async def report():
    while True:
        try:
            with open(os.path.join(folder, "sent.tmp"), "w") as f:
                f.write(str(sent))
            os.replace(os.path.join(folder, "sent.tmp"), os.path.join(folder, "sent"))
        except OSError:
            os._exit(0)  # the run is over and its folder gone
        await asyncio.sleep(0.2)
async def main():
    server = await asyncio.start_unix_server(serve, os.path.join(folder, ".s.PGSQL.5432"))
    os.chmod(os.path.join(folder, ".s.PGSQL.5432"), 0o777)
    await asyncio.gather(server.serve_forever(), report())
asyncio.run(main())
PY
  for _ in $(seq 100); do [[ -f "$folder/sent" ]] && return 0; sleep 0.1; done
  echo "sync-reading: the relay did not start" >&2
  return 1
}


# home <folder> <sync on|off> <server connection string>: a machine's home with the full history.
home() {
  local home=$1 sync=$2 server=$3
  local support="$home/.local/share/Brelt"
  mkdir -p "$support" "$home/.config/Brelt" "$home/run" "$home/bin"
  chmod 700 "$home" "$home/run" "$support"
  printf '{"oauthAccount":{"emailAddress":"person@example.com"}}' >"$home/.claude.json"
  chmod 600 "$home/.claude.json"
  printf '{"BreltCloudDatabase":"%s"}' "$server" >"$home/.config/Brelt/defaults.json"
  python3 - "$support/state-v1.json" "$sync" <<'PY'
import json, sys
path, sync = sys.argv[1], sys.argv[2] == "on"
with open(path) as f:
    state = json.load(f)
state["iCloudSyncEnabled"] = sync
with open(path, "w") as f:
    json.dump(state, f)
PY
}

start() {
  local home=$1 mode=$2 log=$3
  local environment=(env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" PATH="$home/bin:/usr/bin:/bin" TZ=UTC LANG=C.UTF-8
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus")
  if [[ $mode == callgrind ]]; then
    "${environment[@]}" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$home/callgrind.%p" \
      "$bin/Brelt" >"$log" 2>&1 &
  else
    "${environment[@]}" "$bin/Brelt" >"$log" 2>&1 &
  fi
}

# The count of the newest reading that B's widget snapshot shows (its Claude five-hour window),
# every 50 ms, with the time. A value that no reading of this run gives (the full history's own
# reading, shown until the first reading arrives) is not a count.
watch_snapshot() {
  python3 - "$1" "$2" "$readings" <<'PY' &
import json, sys, time
snapshot, out, readings = sys.argv[1], sys.argv[2], int(sys.argv[3])
seen = 0
with open(out, "a") as log:
    while True:
        try:
            with open(snapshot) as f:
                providers = json.load(f).get("providers", [])
        except (OSError, ValueError):
            providers = []
        for section in providers:
            for row in section.get("rows", []):
                for window in row.get("windows", []):
                    remaining = (window.get("remaining") or {}).get("value")
                    if section.get("provider") != "anthropic" or row.get("bucketId") != "plan-all-models" or window.get("windowKey") != "five_hour" or remaining is None:
                        continue
                    count = round((100 - remaining - 10) * 4)
                    if seen < count <= readings:
                        seen = count
                        log.write(f"{count} {time.time():.3f}\n")
                        log.flush()
        time.sleep(0.05)
PY
}

# measure <pair> <mode> <sync on|off>: one run of A (and B when sync is on); figures to $work/<pair>.
measure() {
  local pair=$1 mode=$2 sync=$3
  local out="$work/$pair" a="$work/$pair-a" b="$work/$pair-b"
  local server="host=$server_dir user=bench dbname=$mode" relayed="host=$work/$pair-relay user=bench dbname=$mode"
  mkdir -p "$a/.local/share/Brelt"
  "$build/bench/full_history_state" "$a/.local/share/Brelt/state-v1.json" person@example.com
  local helpers=()
  if [[ $sync == on ]]; then
    relay "$work/$pair-relay"
    helpers+=($!)
    mkdir -p "$b/.local/share"
    cp -a "$a/.local/share/Brelt" "$b/.local/share/Brelt"
    home "$b" on "$server"
  fi
  home "$a" "$sync" "$relayed"
  local tessgate=(env -i HOME="$a" XDG_DATA_HOME="$a/.local/share" XDG_RUNTIME_DIR="$a/run" PATH=/usr/bin:/bin TZ=UTC
    "$bin/Tessgate" --provider claude --state-file "$a/.local/share/Brelt/cli-integrations.json")

  local pids=()
  start "$a" "$mode" "$a/log"
  pids+=($!)
  if [[ $sync == on ]]; then
    start "$b" "$mode" "$b/log"
    pids+=($!)
  fi
  for _ in $(seq 600); do [[ -d "$a/.local/share/Brelt/inbox" ]] && break; sleep 1; done
  sleep 5
  wait_idle "${pids[@]}"
  local pid
  if [[ $mode == callgrind ]]; then
    for pid in "${pids[@]}"; do
      callgrind_control -i on "$pid" >/dev/null 2>&1
      callgrind_control -z "$pid" >/dev/null 2>&1
    done
  else
    perf stat -x, -e task-clock -p "${pids[0]}" -o "$a/perf" &
    local perf_a=$! perf_b=""
    if [[ $sync == on ]]; then
      perf stat -x, -e task-clock -p "${pids[1]}" -o "$b/perf" &
      perf_b=$!
      watch_snapshot "$b/.local/share/Brelt/snapshot-v1.json" "$out.seen"
      helpers+=($!)
    fi
  fi
  local bytes sent=0
  [[ $mode == native ]] && bytes=$(wchar "${pids[0]}")
  [[ $sync == on ]] && sent=$(cat "$work/$pair-relay/sent")
  sleep 0.5

  for i in $(seq "$readings"); do
    echo "$i $(date +%s.%N)" >>"$out.sent"
    document "$i" | "${tessgate[@]}" >/dev/null 2>&1 || true
    sleep 2
  done
  sleep "$settle"
  wait_idle "${pids[@]}"

  if [[ $sync == on ]]; then echo "a sent $(($(cat "$work/$pair-relay/sent") - sent))" >>"$out"; fi
  if [[ $mode == callgrind ]]; then
    local side=a dump
    for pid in "${pids[@]}"; do
      callgrind_control -d "$pid" >/dev/null 2>&1
      home_of=$a
      [[ $side == b ]] && home_of=$b
      dump=$(ls -t "$home_of"/callgrind.*.* | head -n 1)
      echo "$side instructions $(awk '/^(summary|totals):/ {print $2; exit}' "$dump")" >>"$out"
      side=b
    done
  else
    echo "a bytes $(($(wchar "${pids[0]}") - bytes))" >>"$out"
    kill -INT "$perf_a"
    wait "$perf_a" || true
    echo "a cpu-ms $(awk -F, '/task-clock/ {print $1; exit}' "$a/perf")" >>"$out"
    if [[ -n $perf_b ]]; then
      kill -INT "$perf_b"
      wait "$perf_b" || true
      echo "b cpu-ms $(awk -F, '/task-clock/ {print $1; exit}' "$b/perf")" >>"$out"
    fi
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
}

echo "Brelt: $build/bin; $readings readings, one every 2 s; server: PostgreSQL $("$bench_postgres_bindir/postgres" --version | awk '{print $3}')"
measure on-native native on &
measure on-callgrind callgrind on &
measure off-native native off &
measure off-callgrind callgrind off &
wait

figure() { awk -v side="$2" -v what="$3" '$1 == side && $2 == what {print $3}' "$work/$1" 2>/dev/null; }
row() {
  local label=$1 pair=$2 side=$3 what=$4 scale=$5
  local off on
  off=$(figure "off-$pair" "$side" "$what")
  on=$(figure "on-$pair" "$side" "$what")
  awk -v l="$label" -v b="${off:-0}" -v n="${on:-0}" -v r="$readings" -v s="$scale" \
    'BEGIN {printf "%-40s %14.1f %14.1f %10s\n", l, b / r / s, n / r / s, (b > 0 ? sprintf("%.2f", n / b) : "-")}'
}
echo
printf '%-40s %14s %14s %10s\n' "per reading" "sync off" "sync on" "on/off"
row "A: instructions (M)" callgrind a instructions 1e6
row "A: bytes written (KB)" native a bytes 1e3
row "A: processor time (ms)" native a cpu-ms 1
row "A: bytes sent to the server (KB)" native a sent 1e3
row "B: instructions per reading received (M)" callgrind b instructions 1e6
row "B: processor time (ms)" native b cpu-ms 1

# A→B: for each reading, from Tessgate's start on A to the first snapshot of B showing it or a later
# one (never one seen before the reading was sent).
latency=$(python3 - "$work/on-native.sent" "$work/on-native.seen" <<'PY'
import sys
sent = {int(a): float(b) for a, b in (l.split() for l in open(sys.argv[1]))}
seen = sorted((int(a), float(b)) for a, b in (l.split() for l in open(sys.argv[2])))
times = []
for count, at in sent.items():
    shown = [t for c, t in seen if c >= count and t >= at]
    if shown:
        times.append(min(shown) - at)
times.sort()
if not times:
    print("0 0 0 0")
else:
    print(len(times), len(sent), f"{times[len(times) // 2]:.2f}", f"{times[-1]:.2f}")
PY
)
read -r shown total median worst <<<"$latency"
echo
echo "A to B: $shown of $total readings shown on B; median $median s, worst $worst s"

a_instr=$(figure on-callgrind a instructions)
a_bytes=$(figure on-native a bytes)
a_sent=$(figure on-native a sent)
b_instr=$(figure on-callgrind b instructions)
awk -v ai="${a_instr:-0}" -v ab="${a_bytes:-0}" -v as="${a_sent:-0}" -v bi="${b_instr:-0}" -v r="$readings" \
  -v med="$median" -v worst="$worst" -v shown="$shown" -v total="$total" 'BEGIN {
  printf "targets: A %.1f M instructions (at most 10), %.1f KB written (at most 50), %.1f KB sent (at most 50); ",
         ai / r / 1e6, ab / r / 1e3, as / r / 1e3
  printf "B %.1f M instructions (at most 10); A to B median %s s (at most 3), worst %s s (at most 10)\n",
         bi / r / 1e6, med, worst
  ok = ai / r <= 10e6 && ab / r <= 50e3 && as / r <= 50e3 && bi / r <= 10e6 && med <= 3 && worst <= 10 && shown == total
  exit ok ? 0 : 1 }'
