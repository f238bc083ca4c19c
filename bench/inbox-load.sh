#!/usr/bin/env bash
# Readings under load, kills and clock steps: whether Brelt keeps and shows every status-line reading.
#
# The real programs: Brelt (offscreen Qt, the detail window shown as at launch) in a temporary home
# whose state holds a full history, and Tessgate run as Claude Code runs it. `sessions` Claude Code
# sessions each run Tessgate `rate` times a second for `seconds` seconds, every reading a new
# five-hour figure. At BRELT_BENCH_KILLS (default 3) random moments, one in each equal part of the
# middle 80 % of the run, Brelt is killed (SIGKILL) and started again at once while the readings go
# on, each kill leaving the inbox's former marker five minutes ahead of the clock; with libfaketime
# installed (apt-get install faketime), Brelt's wall clock steps back five minutes at a third of the
# run and forward again at two thirds (Tessgate is linked statically and keeps the real clock). At
# the end Brelt is ended with SIGTERM once the inbox is empty (bench/support/inbox-load-feeder.py
# does the feeding and the counting).
#
# Printed: the rate of Tessgate runs reached (the sessions are small C programs, so that the feeding
# costs little), readings kept by Tessgate and refused by it, readings lost, the delay from a
# reading's file to the first widget snapshot showing it or a later reading (median and worst, over
# the readings whose file appeared while a Brelt was up), and resident memory of each Brelt over the
# readings with its slope per 10,000 readings, over all of them and (settled) after the first 30 s
# of readings that Brelt took, its warm-up (with several kills, only a Brelt that ran that long has
# one). "Later" is by the moment Tessgate read the reading
# (its file's name). A reading is lost when no snapshot ever shows it or a later one, or when the
# state's daily records count fewer readings than were kept, beyond those that arrived after a
# reading of a later whole second (out-of-order): Brelt keeps reading times in whole seconds and
# rightly passes over a reading older than the one it holds (bench/support/inbox-load-feeder.py
# tells more). The baseline, run first in the same invocation with the same build and the same kill,
# is one session at one reading a second; the load's figures are printed beside it with the ratio.
# With a baseline commit given, Brelt and Tessgate built at that commit (exported with git archive,
# built into the build folder) also run under the full load, printed as a third column.
# Targets (20 sessions x 30 readings/s for 60 s): 0 lost, worst delay at most 2 s, memory flat
# within 1 MB per 10,000 readings after the warm-up.
#
# BRELT_BENCH_BACKLOG=N adds a restart with a backlog: at a quarter of the run Brelt is closed
# (SIGTERM) until N files wait in the inbox (at most until three quarters of the run), then started
# again; printed are the files that waited, the time until the new Brelt first showed a new reading,
# and the worst delay of the readings that arrived while it started and of those that arrived in the
# 10 s after (its first save of the backlog falls within them; target: no more than without a
# backlog, the change signal's 1 s ceiling and the drain). Kills due before the end of those 10 s
# are left out. Such as 20 sessions x 30 readings/s for 60 s with BRELT_BENCH_BACKLOG=8000 and a
# baseline commit to compare with (its figures are printed in its column and in a line of their own).
#
# BRELT_BENCH_KEEP=1 keeps the homes and logs. BRELT_BENCH_NO_KILL=1 leaves out the kills, so that
# one Brelt takes every reading of a run (for its memory over many readings: at least 10,000 after
# its warm-up, such as 5 sessions x 30 readings/s for 100 s); the slope in the targets' line is then
# that Brelt's.
#
# Usage: bench/inbox-load.sh [sessions] [rate] [seconds] [build-dir] [baseline-commit]
#        (defaults: 20, 30, 60, ./build-release, no baseline commit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sessions=${1:-20}
rate=${2:-30}
seconds=${3:-60}
build=${4:-"$root/build-release"}
baseline=${5:-}
jobs=${BRELT_BUILD_JOBS:-3}
command -v python3 >/dev/null || { echo "inbox-load: python3 is missing" >&2; exit 2; }

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELT_SANITIZE=OFF -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "${launcher[@]}" "${@:3}" >/dev/null
}
configure "$root" "$build"
cmake --build "$build" -j"$jobs" --target Brelt Tessgate full_history_state >/dev/null
if [[ -n $baseline ]]; then
  commit=$(git -C "$root" rev-parse --verify "$baseline^{commit}")
  old="$build/baseline-$commit"
  if [[ ! -f "$old/src/CMakeLists.txt" ]]; then
    rm -rf "$old/src"
    mkdir -p "$old/src"
    git -C "$root" archive "$commit" | tar -x -C "$old/src"
  fi
  configure "$old/src" "$old/build" -DBRELT_TESTS=OFF
  cmake --build "$old/build" -j"$jobs" --target Brelt Tessgate >/dev/null
fi

work=$(mktemp -d /tmp/brelt-inbox-load-XXXXXX)
cleanup() {
  if [[ -n ${BRELT_BENCH_KEEP:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# measure <name> <bin folder> <sessions> <rate>: one run in the home $work/<name>; its figures go to
# $work/<name>.figures.
measure() {
  local name=$1 bin=$2
  local home="$work/$name"
  local support="$home/.local/share/Brelt"
  mkdir -p "$support" "$home/.config" "$home/run" "$home/bin"
  chmod 700 "$home" "$home/run" "$support"
  printf '{"oauthAccount":{"emailAddress":"person@example.com"}}' >"$home/.claude.json"
  chmod 600 "$home/.claude.json"
  "$build/bench/full_history_state" "$support/state-v1.json" person@example.com
  python3 "$root/bench/support/inbox-load-feeder.py" "$3" "$4" "$seconds" "$bin/Brelt" "$bin/Tessgate" \
    "$support" "$home/log" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" PATH="$home/bin:/usr/bin:/bin" TZ=UTC LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" >"$work/$name.figures"
}

kill="${BRELT_BENCH_KILLS:-3} SIGKILLs and restarts"
[[ -n ${BRELT_BENCH_NO_KILL:-} ]] && kill="no kill"
faketime=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/faketime/libfaketime.so.1
if [[ -f $faketime ]]; then
  export BRELT_BENCH_FAKETIME=$faketime
  kill+=", Brelt's clock stepped back 5 min and forward again"
else
  kill+=", no clock step (libfaketime is missing: apt-get install faketime)"
fi
echo "Brelt: $build/bin; baseline: 1 session x 1 reading/s; load: $sessions sessions x $rate readings/s;" \
  "$seconds s each, $kill"
measure light "$build/bin" 1 1
measure load "$build/bin" "$sessions" "$rate"
columns=(light load)
if [[ -n $baseline ]]; then
  echo "also $commit under the load: $old/build/bin"
  measure commit "$old/build/bin" "$sessions" "$rate"
  columns+=(commit)
fi

figure() { awk -v what="$2" '$1 == what {print $2}' "$work/$1.figures"; }
printf '\n%-36s %12s %12s %10s' "" "baseline" "load" "load/base"
[[ -n $baseline ]] && printf ' %12s' "${commit:0:8}"
printf '\n'
# The memory rows of the first Brelt and of the last one (started after the last kill).
last=$(awk '$1 ~ /^rss-brelt[0-9]+-start-kb$/ {n = substr($1, 10) + 0} END {print n + 0}' "$work/load.figures")
rss=()
for i in $(printf '%s\n' 1 "$last" | sort -nu); do
  ((i > 0)) || continue
  for f in start-kb end-kb readings slope-kb-per-10k settled-readings settled-slope-kb-per-10k; do rss+=("rss-brelt$i-$f"); done
done
backlog=()
[[ -n $(figure load backlog-files) ]] && backlog=(backlog-files backlog-restart backlog-start-readings
  backlog-start-delay-worst backlog-after-readings backlog-after-delay-median backlog-after-delay-worst)
for what in rate readings kept refused untracked counted not-counted out-of-order lost inbox-left kills restart \
  clock-steps delay-median delay-worst delay-never "${backlog[@]}" "${rss[@]}"; do
  b=$(figure light "$what")
  n=$(figure load "$what")
  awk -v l="$what" -v b="${b:-nan}" -v n="${n:-nan}" \
    'BEGIN {printf "%-36s %12s %12s %10s", l, b, n, (b + 0 != 0 ? sprintf("%.3f", n / b) : "-")}'
  [[ -n $baseline ]] && printf ' %12s' "$(figure commit "$what")"
  printf '\n'
done
lost=$(figure load lost)
worst=$(figure load delay-worst)
which=brelt$last after="after the last restart"
[[ -n ${BRELT_BENCH_NO_KILL:-} ]] && which=brelt1 after="one Brelt"
slope=$(figure load "rss-$which-settled-slope-kb-per-10k")
echo
echo "rate: $(figure load rate) Tessgate runs a second reached of $(awk -v s="$sessions" -v r="$rate" \
  'BEGIN {print s * r}') asked"
echo "targets: 0 lost (${lost:-?}), worst delay at most 2 s (${worst:-?} s)," \
  "memory flat within 1024 kB per 10,000 readings after 30 s of warm-up (${slope:-?} kB, $after)"
if ((${#backlog[@]})); then
  echo "backlog: $(figure load backlog-files) files waited at the restart; readings that arrived in the 10 s after" \
    "it first showed one waited at most $(figure load backlog-after-delay-worst) s (target: the change signal's" \
    "1 s ceiling and the drain, as without a backlog), those that arrived while it started at most" \
    "$(figure load backlog-start-delay-worst) s; it first showed a new reading $(figure load backlog-restart) s" \
    "after its start"
  [[ -n $baseline ]] && echo "backlog at ${commit:0:8}: $(figure commit backlog-files) files; after" \
    "$(figure commit backlog-after-delay-worst) s, while it started $(figure commit backlog-start-delay-worst) s," \
    "first showed a new reading after $(figure commit backlog-restart) s"
fi
awk -v l="${lost:-1}" -v w="${worst:-inf}" 'BEGIN {exit !(l == 0 && w <= 2)}'
