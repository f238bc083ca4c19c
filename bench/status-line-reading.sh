#!/usr/bin/env bash
# What one status-line reading costs Brelt while its detail window is open over a full history.
#
# The real programs: Brelt (offscreen Qt, the detail window shown as at launch) in a temporary home
# whose state holds a full history, and Tessgate run as Claude Code runs it, with a status-line
# document on standard input, dropping each reading into the inbox. Two runs, one after the other in
# one Brelt: `readings` readings one every 2 s of wall time (Brelt has no clock to inject), then a
# burst of as many at once. After each run the measurement goes on for `BRELT_BENCH_SETTLE` seconds
# (default 30) and until Brelt is idle, so that work it put off (a save) is counted in the run.
#
# Per reading: instructions (callgrind, in a second Brelt of its own started beside), processor
# time and context switches (perf stat's software counters) and bytes written (the bytes of every
# write call the process made, from /proc/PID/io). The same runs of Brelt and Tessgate built at the
# baseline commit (exported with git archive and built with ccache into the build folder) run in
# the same invocation and are printed beside. Targets in the 2-second run: at most 10 M
# instructions and at most 50 KB written per reading. Each Brelt is ended with SIGTERM at the end,
# and its state file must then hold the last reading of each run.
#
# BRELT_BENCH_KEEP=1 keeps the homes, logs and callgrind dumps.
#
# Usage: bench/status-line-reading.sh [readings] [baseline-commit] [build-dir]
#        (defaults: 100, 15bdce244dea39263d5f2fd5f1a59d7de5ff5130, ./build-cost-rel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readings=${1:-100}
baseline=${2:-15bdce244dea39263d5f2fd5f1a59d7de5ff5130}
build=${3:-"$root/build-cost-rel"}
settle=${BRELT_BENCH_SETTLE:-30}
jobs=${BRELT_BUILD_JOBS:-3}
for tool in valgrind callgrind_control perf git; do
  command -v "$tool" >/dev/null || { echo "status-line-reading: $tool is missing (apt-get install valgrind linux-perf git)" >&2; exit 2; }
done

. "$root/bench/support/baseline-sources.sh"
configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELT_SANITIZE=OFF -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "${launcher[@]}" "${@:3}" >/dev/null
}

# The program as it is now, with the helper that writes the state.
configure "$root" "$build"
cmake --build "$build" -j"$jobs" --target Brelt Tessgate full_history_state >/dev/null
# The baseline: its sources exported once, built into a folder of its own.
commit=$(git -C "$root" rev-parse --verify "$baseline^{commit}")
old="$build/baseline-$commit"
export_sources "$root" "$commit" "$old"
configure "$old/src" "$old/build" -DBRELT_TESTS=OFF
cmake --build "$old/build" -j"$jobs" --target Brelt Tessgate >/dev/null

work=$(mktemp -d /tmp/brelt-status-line-XXXXXX)
cleanup() {
  local job
  for job in $(jobs -p); do kill "$job" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n ${BRELT_BENCH_KEEP:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

source "$(dirname "$0")/support/status-line-document.sh"

# measure <name> <bin folder> <native|callgrind>: one Brelt through both runs; the figures go to
# $work/<name>.<mode>.
measure() {
  local name=$1 bin=$2 mode=$3
  local home="$work/$name-$mode"
  local support="$home/.local/share/Brelt" out="$work/$name.$mode"
  mkdir -p "$support" "$home/.config" "$home/run" "$home/bin"
  chmod 700 "$home" "$home/run" "$support"
  printf '{"oauthAccount":{"emailAddress":"person@example.com"}}' >"$home/.claude.json"
  chmod 600 "$home/.claude.json"
  "$build/bench/full_history_state" "$support/state-v1.json" person@example.com
  local environment=(env -i HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" PATH="$home/bin:/usr/bin:/bin" TZ=UTC LANG=C.UTF-8
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus")
  local tessgate=("${environment[@]}" "$bin/Tessgate" --provider claude --state-file "$support/cli-integrations.json")

  if [[ $mode == callgrind ]]; then
    "${environment[@]}" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$home/callgrind.%p" \
      "$bin/Brelt" >"$home/log" 2>&1 &
  else
    "${environment[@]}" "$bin/Brelt" >"$home/log" 2>&1 &
  fi
  local pid=$!
  trap "kill -TERM $pid 2>/dev/null || true" EXIT
  for _ in $(seq 600); do [[ -d "$support/inbox" ]] && break; sleep 1; done
  wait_idle "$pid"
  [[ $mode == callgrind ]] && callgrind_control -i on "$pid" >/dev/null 2>&1

  local run count=0
  for run in paced burst; do
    local perf_pid bytes
    if [[ $mode == callgrind ]]; then
      callgrind_control -z "$pid" >/dev/null 2>&1
    else
      perf stat -x, -e task-clock,context-switches -p "$pid" -o "$home/perf.$run" &
      perf_pid=$!
      bytes=$(wchar "$pid")
      sleep 0.5
    fi
    for i in $(seq "$readings"); do
      count=$((count + 1))
      document "$count" | "${tessgate[@]}" >/dev/null 2>&1 || true
      [[ $run == paced ]] && sleep 2
    done
    sleep "$settle"
    wait_idle "$pid"
    if [[ $mode == callgrind ]]; then
      callgrind_control -d "$pid" >/dev/null 2>&1
      local dump
      dump=$(ls -t "$home"/callgrind.*.* | head -n 1)
      echo "$run instructions $(awk '/^(summary|totals):/ {print $2; exit}' "$dump")" >>"$out"
    else
      echo "$run bytes $(($(wchar "$pid") - bytes))" >>"$out"
      kill -INT "$perf_pid"
      wait "$perf_pid" || true
      echo "$run cpu-ms $(awk -F, '/task-clock/ {print $1; exit}' "$home/perf.$run")" >>"$out"
      echo "$run switches $(awk -F, '/context-switches/ {print $1; exit}' "$home/perf.$run")" >>"$out"
    fi
  done

  kill -TERM "$pid"
  wait "$pid" || true
  # The last reading used 10 + count/4 percent: the state file must hold what remains.
  local last
  last=$(awk "BEGIN {printf \"%g\", 100 - (10 + int($count / 4) + ($count % 4) * 0.25)}")
  if grep -Eq "\"value\":$last(\.0+)?[,}]" "$support/state-v1.json"; then
    echo "kept yes" >>"$out"
  else
    echo "kept no (no remaining value $last in the state file)" >>"$out"
  fi
}

echo "Brelt now: $build/bin; baseline $commit: $old/build/bin; $readings readings per run"
measure baseline "$old/build/bin" native &
measure now "$build/bin" native &
measure baseline "$old/build/bin" callgrind &
measure now "$build/bin" callgrind &
wait

figure() { awk -v run="$2" -v what="$3" '$1 == run && $2 == what {print $3}' "$work/$1"; }
status=0
for run in paced burst; do
  echo
  [[ $run == paced ]] && echo "== $readings readings, one every 2 s" || echo "== a burst of $readings readings at once"
  printf '%-28s %16s %16s %10s\n' "per reading" "baseline" "now" "now/base"
  for row in "instructions:callgrind:instructions:1" "processor time (ms):native:cpu-ms:1" \
    "context switches:native:switches:1" "bytes written:native:bytes:1"; do
    IFS=: read -r label mode what _ <<<"$row"
    b=$(figure "baseline.$mode" "$run" "$what")
    n=$(figure "now.$mode" "$run" "$what")
    awk -v l="$label" -v b="${b:-0}" -v n="${n:-0}" -v r="$readings" \
      'BEGIN {printf "%-28s %16.1f %16.1f %10.3f\n", l, b / r, n / r, (b > 0 ? n / b : 0)}'
  done
done
echo
for name in baseline now; do
  for mode in native callgrind; do
    echo "$name ($mode): every reading kept after SIGTERM: $(awk '$1 == "kept" {$1 = ""; print substr($0, 2)}' "$work/$name.$mode")"
    grep -q '^kept yes' "$work/$name.$mode" || status=1
  done
done
instructions=$(figure now.callgrind paced instructions)
bytes=$(figure now.native paced bytes)
awk -v i="${instructions:-0}" -v b="${bytes:-0}" -v r="$readings" 'BEGIN {
  printf "targets in the 2-second run: instructions %.1f M (at most 10 M), bytes %.1f KB (at most 50 KB)\n",
         i / r / 1e6, b / r / 1000 }'
exit $status
