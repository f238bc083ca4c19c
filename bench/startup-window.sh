#!/usr/bin/env bash
# Start-up to the first window, resident memory and the threads a repaint starts, for Brelt opened
# on its dashboard (`Brelt brelt://dashboard`) with an empty and with a full history, beside a bare
# Qt window program built in the same run. A probe loaded with LD_PRELOAD into both prints the time
# of the first exposure of a window, then, after the program settled, its resident memory and
# thread count, then the thread count after five repaints of every window (bench/startup/).
# Runs alternate, each with a fresh home, on the offscreen platform.
#
# Targets: first window within 1.5x the bare window at a full history; the growth from an empty to
# a full history no more than the store's own load of that file (printed by store_bench below);
# resident memory under 50 MiB with a full history; no thread started by the repaints.
#
# Usage: bench/startup-window.sh [runs] [build-dir]      (defaults: 9, ./build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
build=${2:-"$root/build-release"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${BRELT_BUILD_JOBS:-3}" --target Brelt bare_window first_window_probe full_history_state store_bench >/dev/null

brelt="$build/bin/Brelt"
bare="$build/bench/bare_window"
probe="$build/bench/libfirst_window_probe.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/full_history_state" "$work/full-state.json"
echo "full history: $(stat -c %s "$work/full-state.json") bytes of state"

# run PROGRAM HISTORY(empty|full|-) -> "milliseconds rss-kib threads-idle threads-after"
run_once() {
  local program=$1 history=$2 home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/.local/share/Brelt" "$home/.config" "$home/runtime"
  chmod 700 "$home" "$home/runtime" "$home/.local/share/Brelt"
  [[ $history == full ]] && cp "$work/full-state.json" "$home/.local/share/Brelt/state-v1.json"
  local args=()
  [[ $program == "$brelt" ]] && args=(brelt://dashboard)
  local start output
  start=$(date +%s%N)
  output=$(env -i HOME="$home" PATH=/usr/bin:/bin XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 BRELT_PROBE_SETTLE_MS=2000 \
    LD_PRELOAD="$probe" timeout 60 "$program" "${args[@]}" 2>/dev/null || true)
  rm -rf "$home"
  local shown rss idle after
  shown=$(sed -n 's/^probe first-window-ns //p' <<<"$output")
  rss=$(sed -n 's/^probe rss-kib //p' <<<"$output")
  idle=$(sed -n 's/^probe threads-idle //p' <<<"$output")
  after=$(sed -n 's/^probe threads-after-repaints //p' <<<"$output")
  [[ -n $shown ]] || { echo "no window from $program" >&2; echo "nan 0 0 0"; return; }
  echo "$(( (shown - start) / 1000 ))e-3 $rss $idle $after"
}

# Arithmetic on the probe's figures, which may come in exponent notation (bc reads none).
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -A times rss threads
for ((i = 0; i < runs; i++)); do
  for kind in bare empty full; do
    case $kind in bare) program=$bare history=- ;; *) program=$brelt history=$kind ;; esac
    read -r ms kib idle after < <(run_once "$program" "$history")
    times[$kind]+="$ms"$'\n'
    rss[$kind]+="$kib"$'\n'
    threads[$kind]="idle $idle, after repaints $after"
  done
done

for kind in bare empty full; do
  t=$(printf '%s' "${times[$kind]}" | median)
  r=$(printf '%s' "${rss[$kind]}" | median)
  declare "median_$kind=$t" "rss_$kind=$r"
  printf '%-22s first window median %8.1f ms   resident %6.1f MiB   threads %s\n' \
    "$kind$([[ $kind != bare ]] && echo ' history')" "$t" "$(calc "$r / 1024")" "${threads[$kind]}"
done
echo
printf 'first window, full history / bare Qt window: %.2f (target <= 1.5)\n' "$(calc "$median_full / $median_bare")"
printf 'first window, empty history / bare Qt window: %.2f\n' "$(calc "$median_empty / $median_bare")"
printf 'growth from an empty to a full history: %.1f ms\n' "$(calc "$median_full - $median_empty")"
printf 'resident memory, full history: %.1f MiB = %.2f of the 50 MiB target; bare Qt window %.1f MiB\n' \
  "$(calc "$rss_full / 1024")" "$(calc "$rss_full / 1024 / 50")" "$(calc "$rss_bare / 1024")"
echo
echo "The store's own load of the same file (compare with the growth above):"
"$build/bench/store_bench" 11 | grep -i "load" || true
